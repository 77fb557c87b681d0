// The scripted far end of the block transfer tests, and the faulty line's
// own checks.
#include "transfer_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/idle.h"
#include "platform/lines.h"
#include "tests/support/program_start.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/save_file.h"

namespace transfer_testing {

namespace {

using platform::LinePort;

Link current_link;
// While this is false on_idle returns at once, so setup and teardown neither answer screens nor
// time out.
bool running = false;
uint64_t deadline = 0;
// These two latches hold while a text stays on the screen, so a message seen on many idle calls
// gets a single ESC.
bool answering_message = false;
bool answering_question = false;

// Thrown from the idle hook when a run passes its time limit.
struct TimedOut {};

// A rate of zero draws nothing from the generator, so a fault that is off leaves the random
// sequence alone. Draws run from 0 to 999,999: a rate of 100,000 hits about one time in ten.
bool chance(int ppm) {
    if (ppm <= 0) return false;
    return std::uniform_int_distribution<int>(0, 999'999)(current_link.random) < ppm;
}

// Each byte we transmit reaches the peer through the faulty line.
void peer_hears(LinePort, uint8_t byte) {
    Link& l = current_link;
    // Recorded before the faults and even without a peer, so from_us holds what the program sent,
    // not what the peer heard.
    l.from_us.push_back(Sent{now(), byte});
    if (!l.on_byte) return;
    if (chance(l.faults.drop)) return;
    if (chance(l.faults.flip))
        byte ^= static_cast<uint8_t>(1u << std::uniform_int_distribution<int>(0, 7)(l.random));
    l.on_byte(byte);
    if (chance(l.faults.duplicate)) l.on_byte(byte);
}

std::string row_text(int row) {
    return platform::console_row_text(row);
}

void on_idle() {
    if (!running) return;
    Link& l = current_link;
    // The exception unwinds out of a transfer that is still waiting, up to the catch in
    // run_transfer. Reaching the deadline is allowed; one hundredth more is not.
    if (now() > deadline) throw TimedOut{};
    std::string message_row = row_text(24);
    if (message_row.find("Press ESC to continue") != std::string::npos) {
        if (!answering_message) {
            answering_message = true;
            l.messages.push_back(message_row);
            platform::console_push_key("\x1b");
        }
    } else {
        answering_message = false;
    }
    std::string question_row = row_text(20);
    if (question_row.find("keep trying?") != std::string::npos) {
        if (!answering_question) {
            answering_question = true;
            // The index is taken before the push, so the first question gets answers[0]. Once the
            // answers run out the reply is "N", which keeps a forgotten answer from retrying on
            // and on.
            size_t i = l.questions.size();
            l.questions.push_back(question_row);
            l.row8_at_question.push_back(row_text(8));
            std::string answer = i < l.answers.size() ? l.answers[i] : "N";
            for (char c : answer + "\r") platform::console_push_key(std::string(1, c));
        }
    } else {
        answering_question = false;
    }
    // Only the front entry is checked, so keys_at must be in time order: an early key behind a
    // later one waits for it.
    while (!l.keys_at.empty() && l.keys_at.front().first <= now()) {
        platform::console_push_key(l.keys_at.front().second);
        l.keys_at.erase(l.keys_at.begin());
    }
    if (l.on_tick) l.on_tick();
}

void reply(uint8_t byte) {
    peer_send(std::string(1, static_cast<char>(byte)));
}

}  // namespace

Link& link() {
    return current_link;
}

uint64_t now() {
    return platform::clock_monotonic_hundredths();
}

testing_zemlar::Drive set_up_transfer() {
    testing_zemlar::fresh_program_state();
    testing_zemlar::Drive drive = testing_zemlar::make_drive();
    current_link = Link{};
    answering_message = answering_question = false;
    program_start::attach_scripted_port_b(peer_hears);
    platform::idle_add_hook(on_idle);
    zemlar2::settings().save_block_transfer = 1;
    zemlar2::settings().send_block_transfer = 1;
    return drive;
}

void tear_down_transfer() {
    running = false;
    platform::scripted_set_peer(LinePort::b, nullptr);
    platform::interrupts_enable(false);
    platform::lines_close_all();
    platform::lines_reset_configuration();
    platform::machine_reset();
    platform::dos_close_all_handles();
    // This also drops the callbacks, which hold raw pointers to peer objects owned by the test.
    current_link = Link{};
}

void peer_send(const std::string& bytes, uint64_t delay) {
    Link& l = current_link;
    for (char c : bytes) {
        uint8_t byte = static_cast<uint8_t>(c);
        if (chance(l.faults.drop)) continue;
        // A stall moves line_free_at and so holds back the bytes behind it too. At time 500 with
        // delay 1 a byte is due at 501; stalled by 150 it arrives at 651, and the next byte no
        // earlier than that.
        uint64_t at = std::max(now() + delay, l.line_free_at);
        if (chance(l.faults.stall)) at += static_cast<uint64_t>(l.faults.stall_hundredths);
        if (chance(l.faults.flip))
            byte ^= static_cast<uint8_t>(1u << std::uniform_int_distribution<int>(0, 7)(l.random));
        int copies = chance(l.faults.duplicate) ? 2 : 1;
        for (int i = 0; i < copies; ++i)
            platform::scripted_arrive(LinePort::b, at, std::string(1, static_cast<char>(byte)));
        l.line_free_at = at;
    }
}

void open_save_file(const char* name) {
    zemlar2::SessionImage& s = zemlar2::session();
    platform::DosResult created = platform::dos_create(name);
    // A failed ASSERT leaves only this helper; the calling test goes on with the failure recorded.
    ASSERT_TRUE(created.ok());
    s.save_file_handle = created.value;
    std::strncpy(s.save_file_name, name, zemlar2::kFileNameBytes - 1);
    s.save_fill = s.save_buffer_start;
    ASSERT_TRUE(zemlar2::save_flush());
}

void open_send_file(const testing_zemlar::Drive& drive, const char* name,
                    const std::string& content) {
    testing_zemlar::write_file(drive, name, content);
    zemlar2::SessionImage& s = zemlar2::session();
    platform::DosResult opened = platform::dos_open(name, platform::OpenMode::read_write);
    ASSERT_TRUE(opened.ok());
    s.send_file_handle = opened.value;
    std::strncpy(s.send_file_name, name, zemlar2::kFileNameBytes - 1);
    s.send_read_count = 0;
}

uint16_t crc_of(const std::string& data128) {
    // The published CRC-16/XMODEM, written out independently of the program.
    uint16_t crc = 0;
    for (char c : data128) {
        // The byte enters at the top and each step shifts one bit out, applying the polynomial
        // when that bit was set. A lone 01h becomes 0100h, reaches 8000h after seven shifts, and
        // the eighth gives 1021h.
        crc = static_cast<uint16_t>(crc ^ (static_cast<uint8_t>(c) << 8));
        for (int i = 0; i < 8; ++i)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Longer data is cut at 128 bytes. The frame has 133 bytes with a CRC, high byte first, or 132
// with a checksum, the sum modulo 256. attach_receiver relies on both lengths.
std::string block_frame(uint8_t number, const std::string& data, bool crc) {
    std::string body = data.substr(0, 128);
    body.resize(128, '\x1a');
    std::string frame;
    frame += static_cast<char>(kSoh);
    frame += static_cast<char>(number);
    frame += static_cast<char>(~number);
    frame += body;
    if (crc) {
        uint16_t value = crc_of(body);
        frame += static_cast<char>(value >> 8);
        frame += static_cast<char>(value & 0xFF);
    } else {
        uint8_t sum = 0;
        for (char c : body) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
        frame += static_cast<char>(sum);
    }
    return frame;
}

std::string padded(const std::string& data) {
    std::string out = data;
    // Rounds up to whole blocks: 130 bytes become 256, 128 stay 128 and 0 stay 0.
    out.resize((data.size() + 127) / 128 * 128, '\x1a');
    return out;
}

std::string random_bytes(size_t count, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string out(count, '\0');
    for (char& c : out) c = static_cast<char>(gen() & 0xFF);
    return out;
}

Outcome run_transfer(const std::function<int()>& call, uint64_t limit_hundredths) {
    Outcome outcome;
    // Seeding here makes the faults of a run depend on faults.seed and not on draws made earlier.
    current_link.random.seed(current_link.faults.seed);
    uint64_t began = now();
    deadline = began + limit_hundredths;
    running = true;
    platform::interrupts_enable(true);
    try {
        outcome.result = call();
    } catch (const TimedOut&) {
        // The result keeps its initial -99, since the call never returned.
        outcome.timed_out = true;
    }
    running = false;
    outcome.took = now() - began;
    // Keys the run did not take are not left for the next one.
    testing_zemlar::drain_keys();
    return outcome;
}

// The callbacks keep a pointer to sender, so it must outlive them. Replies drive the transfer: an
// ACK moves on, a C or NAK repeats, and on_tick repeats after silence.
void attach_sender(PeerSender& sender) {
    PeerSender* p = &sender;
    auto send_current = [p] {
        p->last = now();
        // An empty file goes straight to EOT. With 130 bytes, blocks 0 and 1 are sent and index 2
        // (256 >= 130) gives EOT. The number on the line is index + 1 modulo 256, so index 255
        // goes out as 0.
        if (p->block * 128 >= p->file.size()) {
            p->eot_sent = true;
            reply(kEot);
            return;
        }
        peer_send(block_frame(static_cast<uint8_t>(p->block + 1),
                              p->file.substr(p->block * 128, 128), p->crc));
    };
    auto repeated = std::make_shared<bool>(false);
    current_link.on_byte = [p, send_current, repeated](uint8_t b) {
        if (p->done) return;
        if (!p->started) {
            if (b != kC && b != kNak) return;
            p->started = true;
            p->crc = b == kC && !p->force_checksum;
            send_current();
            return;
        }
        if (b == kAck) {
            if (p->eot_sent) {
                p->done = true;
                return;
            }
            // The flag allows one repeat per block: the ACK for the repeated copy then moves on.
            // It is shared because copies of the callback must see the same flag.
            if (!*repeated && chance(p->repeat_block)) {
                *repeated = true;
                send_current();
                return;
            }
            *repeated = false;
            ++p->block;
            send_current();
        } else if (b == kC || b == kNak) {
            // The index has not moved, so this repeats the same block, or the EOT if that was the
            // last thing sent.
            send_current();
        } else if (b == kCan) {
            p->done = true;
            p->cancelled = true;
        }
    };
    current_link.on_tick = [p, send_current] {
        if (p->started && !p->done && now() - p->last > p->resend_after) send_current();
    };
}

// An empty block means the receiver is between frames and waits for SOH or EOT; other bytes are
// ignored there. The receiver object must outlive the callbacks.
void attach_receiver(PeerReceiver& receiver) {
    PeerReceiver* p = &receiver;
    auto answer = [p](uint8_t b) {
        p->last = now();
        reply(static_cast<uint8_t>(b | p->reply_or));
    };
    current_link.on_byte = [p, answer](uint8_t b) {
        p->last = now();
        if (p->done) return;
        if (p->block.empty()) {
            if (b == kSoh) p->block.push_back(static_cast<char>(b));
            if (b == kEot) {
                p->done = true;
                answer(kAck);
            }
            return;
        }
        p->block.push_back(static_cast<char>(b));
        bool crc = p->start_byte == kC;
        if (p->block.size() < (crc ? 133u : 132u)) return;
        ++p->blocks_seen;
        std::string frame = std::move(p->block);
        // A moved-from string has unspecified contents, and the next frame needs an empty one.
        p->block.clear();
        uint8_t number = static_cast<uint8_t>(frame[1]);
        // Rebuilding the frame from its number and data and comparing the whole also checks the
        // CRC or checksum.
        bool good = static_cast<uint8_t>(frame[2]) == static_cast<uint8_t>(~number) &&
                    block_frame(number, frame.substr(3, 128), crc) == frame;
        if (good && number == p->expected) {
            p->file += frame.substr(3, 128);
            ++p->expected;
            answer(kAck);
        } else if (good && number == static_cast<uint8_t>(p->expected - 1)) {
            // The previous block again means our ACK was lost or the block was repeated. It is
            // acknowledged but not stored twice. The cast matters at the wrap: with expected at 0
            // the previous number is 255, not -1.
            answer(kAck);
        } else {
            answer(kNak);
        }
    };
    current_link.on_tick = [p, answer] {
        if (p->done) return;
        // A lost byte leaves a frame short; after more than a second of silence the partial frame
        // is dropped and asked for again.
        if (!p->block.empty() && now() - p->last > 100) {
            p->block.clear();
            answer(kNak);
        } else if (p->block.empty() && now() - p->last > p->nak_after) {
            // While block 1 is expected the start byte is repeated, so that a C still asks for CRC
            // blocks.
            answer(p->expected == 1 ? p->start_byte : kNak);
        }
    };
    answer(p->start_byte);
}

// Frames go out in order whatever the program asked for, so a script can hold wrong or damaged
// ones. After the last frame the peer is silent.
void attach_script(ScriptPeer& peer) {
    ScriptPeer* p = &peer;
    current_link.on_byte = [p](uint8_t b) {
        if (b != kC && b != kNak && b != kAck) return;
        if (p->next < p->frames.size()) peer_send(p->frames[p->next++]);
    };
}

std::string sent_bytes() {
    std::string out;
    for (const Sent& s : current_link.from_us) out += static_cast<char>(s.byte);
    return out;
}

}  // namespace transfer_testing

namespace {

using namespace transfer_testing;

// The faulty line is repeatable: the same seed spoils the same bytes.
TEST(TransferFaultyLine, SameSeedSameFaults) {
    auto arrivals = [](uint32_t seed) {
        set_up_transfer();
        link().faults = Faults{seed, 100'000, 100'000, 100'000, 100'000, 150};
        // Seeded by hand, because this test does not go through run_transfer.
        link().random.seed(seed);
        uint64_t began = now();
        peer_send(random_bytes(2000, 7));
        size_t pending = platform::scripted_pending(platform::LinePort::b);
        uint64_t free_at = link().line_free_at - began;
        tear_down_transfer();
        return std::make_pair(pending, free_at);
    };
    EXPECT_EQ(arrivals(5), arrivals(5));
    EXPECT_NE(arrivals(5), arrivals(6));
    // About a tenth of the bytes stall the line for 1.5 s each.
    auto [pending, free_at] = arrivals(5);
    EXPECT_NE(pending, 2000u);
    // Roughly 1800 bytes survive the drops and 180 of them stall for 150, about 27,000 hundredths,
    // well above this bound.
    EXPECT_GT(free_at, 10000u);
}

}  // namespace
