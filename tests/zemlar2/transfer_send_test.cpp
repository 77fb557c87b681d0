// Sending the send file: start signal, block framing and numbering, replies,
// time-outs, the method switch on block 1, ESC and what is restored.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/dos.h"
#include "transfer_support.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/transfer/block_send.h"

namespace {

using namespace transfer_testing;

constexpr uint64_t kMinute = 6000;

class TransferSend : public ::testing::Test {
  protected:
    void SetUp() override { drive = set_up_transfer(); }
    void TearDown() override { tear_down_transfer(); }
    // Limits are in hundredths of a second of virtual time; ten minutes is enough for all but the
    // longest runs.
    Outcome send(bool interactive, uint64_t limit = 10 * kMinute) {
        return run_transfer([interactive] { return zemlar2::send_file(interactive); }, limit);
    }
    // Gives each case in a loop a new link, session and drive. Without it, the messages, sent
    // bytes and keys of one case would count in the next.
    void restart() {
        TearDown();
        SetUp();
    }
    bool send_file_open() { return zemlar2::session().send_file_handle != 0; }
    // Where the next read of the send file would start.
    uint32_t send_position() {
        // Seeking by zero from the current position moves nothing and returns where the file
        // stands. A failed seek gives a value that can't equal the 0 the tests expect, so it shows
        // up as a failure.
        platform::DosSeekResult r = platform::dos_seek(zemlar2::session().send_file_handle, 0,
                                                       platform::SeekOrigin::current);
        return r.ok() ? r.position : 0xFFFFFFFF;
    }
    testing_zemlar::Drive drive;
};

// A receiver that only starts the transfer and then answers every
// transmission with one byte once the line is quiet (or never, for -1).
void attach_answering(uint8_t start, int answer) {
    peer_send(std::string(1, static_cast<char>(start)));
    if (answer < 0) return;
    // Holds the time of the last byte already answered. It is shared because the handler outlives
    // this function and must remember it from tick to tick; the starting value matches no real
    // time, so the first transmission gets its answer.
    auto answered = std::make_shared<uint64_t>(UINT64_MAX);
    link().on_tick = [answer, answered] {
        const auto& sent = link().from_us;
        // The line counts as quiet two hundredths after the last byte. If a block ends at 500, the
        // answer goes out at 502 and 500 is noted, so later ticks stay silent until something new
        // is sent.
        if (!sent.empty() && now() - sent.back().at >= 2 && *answered != sent.back().at) {
            *answered = sent.back().at;
            peer_send(std::string(1, static_cast<char>(answer)));
        }
    };
}

// The blocks we sent, cut at each SOH or EOT that begins a transmission.
std::vector<std::string> transmissions() {
    std::vector<std::string> out;
    const auto& sent = link().from_us;
    for (size_t i = 0; i < sent.size(); ++i) {
        // The cut is made where the time stamp changes, not by the byte values, so data bytes that
        // equal SOH do not split a block. It relies on the bytes of one transmission sharing a
        // single virtual time and on the clock moving before the next.
        if (i == 0 || sent[i].at != sent[i - 1].at) out.emplace_back();
        out.back() += static_cast<char>(sent[i].byte);
    }
    return out;
}

struct FileCase {
    size_t size;
    // What the receiver opens with: C asks for CRC blocks, NAK for checksum blocks.
    uint8_t start;
};

TEST_F(TransferSend, FilesGoWholeInTheCheckTheReceiverAsked) {
    const FileCase cases[] = {{0, kC},      {1, kNak},   {127, kC},    {128, kNak},
                              {129, kC},    {200, kNak}, {200, kC},    {1025, kC},
                              {1025, kNak}, {40000, kC}, {33000, kNak}};
    for (const FileCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.start == kC ? " CRC" : " checksum"));
        restart();
        std::string file = random_bytes(c.size, static_cast<uint32_t>(c.size + 1));
        open_send_file(drive, "FILE.BIN", file);
        PeerReceiver receiver;
        receiver.start_byte = c.start;
        attach_receiver(receiver);
        Outcome out = send(true);
        ASSERT_FALSE(out.timed_out);
        EXPECT_EQ(out.result, 1);
        EXPECT_TRUE(receiver.done);
        EXPECT_EQ(receiver.file, padded(file));
        EXPECT_FALSE(send_file_open());
        EXPECT_EQ(zemlar2::session().send_file_name[0], 0);
        ASSERT_EQ(link().messages.size(), 1u);
        EXPECT_NE(link().messages[0].find("File Sent Successfully"), std::string::npos);
        // Every block was taken at the first try, so each transmission is one
        // block of the asked length (the last one is the EOT).
        std::vector<std::string> sent = transmissions();
        // Blocks rounded up, plus the EOT: 200 bytes give (200 + 127) / 128 + 1 = 3 transmissions,
        // and an empty file gives 1, the EOT alone.
        ASSERT_EQ(sent.size(), (c.size + 127) / 128 + 1);
        // The last entry is the EOT and is left out. A block is 3 bytes of header and 128 of data,
        // then 2 bytes of CRC (133) or 1 of checksum (132).
        for (size_t i = 0; i + 1 < sent.size(); ++i)
            ASSERT_EQ(sent[i].size(), c.start == kC ? 133u : 132u) << i;
        EXPECT_EQ(sent.back(), std::string(1, static_cast<char>(kEot)));
    }
}

TEST_F(TransferSend, RepliesAreJudgedWithoutTheirTopBit) {
    std::string file = random_bytes(300, 9);
    open_send_file(drive, "FILE.BIN", file);
    PeerReceiver receiver;
    // With the top bit set, an ACK of 0x06 arrives as 0x86 and must still count as an ACK.
    receiver.reply_or = 0x80;
    attach_receiver(receiver);
    Outcome out = send(false);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(receiver.file, padded(file));
    EXPECT_EQ(transmissions()[0].size(), 133u);
}

TEST_F(TransferSend, ScreenShowsTheBlockCountAndBlock256IsNumberedZero) {
    std::string file = random_bytes(257 * 128, 4);
    open_send_file(drive, "FILE.BIN", file);
    PeerReceiver receiver;
    attach_receiver(receiver);
    std::string row7;
    auto inner = link().on_byte;
    link().on_byte = [&](uint8_t b) {
        // Taken once, at the first byte sent, while the screen still shows block 1.
        if (row7.empty()) row7 = testing_zemlar::console_row(7);
        inner(b);
    };
    Outcome out = send(false, 30 * kMinute);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(row7.substr(15, 36), "Sending block number:       1 of 257");
    std::vector<std::string> sent = transmissions();
    ASSERT_EQ(sent.size(), 258u);
    // Index 255 is the 256th block: its number wraps to 0x00 with complement 0xFF, and the 257th
    // is numbered 1 again. The EOT makes the 258th transmission.
    EXPECT_EQ(static_cast<uint8_t>(sent[255][1]), 0x00);
    EXPECT_EQ(static_cast<uint8_t>(sent[255][2]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(sent[256][1]), 0x01);
    EXPECT_EQ(receiver.file, file);
}

struct StartCase {
    const char* name;
    // Times are given in seconds here and multiplied by 100 when the bytes are queued.
    std::vector<std::pair<uint64_t, std::string>> bytes;  // from the peer, at seconds
    bool interactive;
    uint64_t ends_near;  // seconds
    bool message;
};

TEST_F(TransferSend, StartSignalWaitsFiftySecondsAfebreshForEachStrayByte) {
    // A stray byte starts the fifty seconds again, so the prompt at 20 s moves the end to 20 + 50
    // = 70. Control-C is no stray byte: it ends the wait at once and without a message.
    const StartCase cases[] = {
        {"silence", {}, true, 50, true},
        {"silence, unattended", {}, false, 50, false},
        {"a prompt at 20 s", {{20, "login: "}}, true, 70, true},
        {"control-C", {{5, "\x03"}}, true, 5, false},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        open_send_file(drive, "FILE.BIN", "some text");
        for (const auto& [at, text] : c.bytes) peer_send(text, at * 100);
        Outcome out = send(c.interactive);
        ASSERT_FALSE(out.timed_out);
        EXPECT_EQ(out.result, 0);
        EXPECT_NEAR(static_cast<double>(out.took), static_cast<double>(c.ends_near * 100), 20.0);
        EXPECT_EQ(link().messages.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_NE(link().messages[0].find("No start signal from remote after 60 secs."),
                      std::string::npos);
        }
        EXPECT_TRUE(link().from_us.empty());
        EXPECT_TRUE(send_file_open());
        // Nothing went out, so the file stays open at its first byte, ready for another try.
        EXPECT_EQ(send_position(), 0u);
    }
}

TEST_F(TransferSend, ABlockWaitsThirteenSecondsForItsReply) {
    open_send_file(drive, "FILE.BIN", random_bytes(500, 1));
    attach_answering(kNak, -1);
    Outcome out = send(true);
    EXPECT_EQ(out.result, 0);
    ASSERT_EQ(transmissions().size(), 1u);
    // Measured from the last byte of block 1 to the end of the run, so the time spent on the start
    // signal does not count.
    uint64_t silent = now() - link().from_us.back().at;
    EXPECT_GE(silent, 1300u);
    EXPECT_LE(silent, 1330u + 100);  // and the message's wait for ESC
    ASSERT_EQ(link().messages.size(), 1u);
    EXPECT_NE(link().messages[0].find("Remote system is not responding."), std::string::npos);
    EXPECT_TRUE(send_file_open());
    // Block 1 had been read and sent, but no ACK came, so the file has been set back to its start.
    EXPECT_EQ(send_position(), 0u);
}

TEST_F(TransferSend, CanIsAnsweredWithTheSameBlockAndBlockOneSwitchesMethod) {
    open_send_file(drive, "FILE.BIN", random_bytes(300, 2));
    // Every transmission is refused with CAN.
    attach_answering(kNak, kCan);
    std::vector<std::string> method_rows;
    link().on_byte = [&](uint8_t) {
        const auto& sent = link().from_us;
        // The byte is already in the record when this handler runs. It begins a transmission if it
        // is the only one, or if the byte before it carries another time.
        bool first_of_block = sent.size() == 1 || sent[sent.size() - 2].at != sent.back().at;
        if (first_of_block) method_rows.push_back(testing_zemlar::console_row(12));
    };
    Outcome out = send(false);
    EXPECT_EQ(out.result, 0);
    std::vector<std::string> sent = transmissions();
    ASSERT_EQ(sent.size(), 10u);
    // The method changes after every three refusals: three blocks with checksum, three with CRC,
    // three with checksum, and the tenth with CRC. The tenth refusal ends the run.
    const size_t lengths[] = {132, 132, 132, 133, 133, 133, 132, 132, 132, 133};
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(sent[i].size(), lengths[i]) << i;
        // The first 131 bytes are header and data. They stay the same in every repeat; only the
        // check after them changes with the method.
        EXPECT_EQ(sent[i].substr(0, 131), sent[0].substr(0, 131)) << i;
        EXPECT_EQ(sent[i], block_frame(1, sent[0].substr(3, 128), lengths[i] == 133)) << i;
    }
    // The screen names the method in force when the block goes out.
    EXPECT_NE(method_rows[3].find("CRC     "), std::string::npos);
    EXPECT_NE(method_rows[6].find("Checksum"), std::string::npos);
    EXPECT_NE(method_rows[9].find("CRC     "), std::string::npos);
    // Nothing is sent when the sender gives up.
    EXPECT_EQ(link().from_us.back().byte, static_cast<uint8_t>(sent[9].back()));
    EXPECT_TRUE(send_file_open());
}

TEST_F(TransferSend, InteractiveErrorLimitAsksEveryTenFailures) {
    open_send_file(drive, "FILE.BIN", random_bytes(300, 2));
    attach_answering(kNak, kNak);
    link().answers = {"Y", "N"};
    Outcome out = send(true);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(link().questions.size(), 2u);
    // Ten transmissions up to the first question and ten more after the Y.
    EXPECT_EQ(transmissions().size(), 20u);
    EXPECT_NE(link().row8_at_question[1].find("   20"), std::string::npos);
    EXPECT_TRUE(send_file_open());
}

TEST_F(TransferSend, EscBeforeTheFirstAckKeepsTheFileAtItsStartAfterItClosesIt) {
    std::string file = random_bytes(1000, 6);
    // Before: the receiver never answers block 1.
    open_send_file(drive, "FILE.BIN", file);
    attach_answering(kC, -1);
    // Three seconds in, long before the thirteen-second wait for a reply runs out, so the end of
    // the run is due to ESC.
    link().keys_at.push_back({now() + 300, "\x1b"});
    Outcome out = send(true);
    EXPECT_EQ(out.result, 0);
    EXPECT_LT(out.took, 400u);
    EXPECT_TRUE(link().messages.empty());
    ASSERT_TRUE(send_file_open());
    EXPECT_EQ(send_position(), 0u);
    EXPECT_EQ(zemlar2::session().sending, 0);

    // A second send of the same open file sends all of it.
    uint16_t handle = zemlar2::session().send_file_handle;
    // This run must reuse the file left open, so restart() is no use here; the old bytes and the
    // spent key are cleared by hand instead.
    link().from_us.clear();
    link().keys_at.clear();
    PeerReceiver receiver;
    attach_receiver(receiver);
    out = send(false);
    EXPECT_EQ(out.result, 1);
    // The receiver gets the file from its first byte, which would fail if the abandoned run had
    // left the position after the data it read.
    EXPECT_EQ(receiver.file, padded(file));
    (void)handle;

    // After: block 1 is acknowledged, then the receiver falls silent.
    restart();
    open_send_file(drive, "FILE.BIN", file);
    PeerReceiver quiet;
    // Far beyond the run's limit of 60000, so the receiver does not ask again by itself while it
    // is meant to be silent.
    quiet.nak_after = 1'000'000;
    attach_receiver(quiet);
    auto inner = link().on_byte;
    link().on_byte = [&](uint8_t b) {
        // Bytes reach the receiver only while it waits for block 1. Once it has taken that block
        // it expects 2, so block 2 is dropped here and never answered.
        if (quiet.expected == 1) inner(b);
    };
    link().keys_at.push_back({now() + 800, "\x1b"});
    // Set beforehand so that the zero checked at the end shows the run cleared it.
    zemlar2::session().sending = 1;
    out = send(true);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(quiet.file, file.substr(0, 128));
    // After the first ACK, ESC closes the file and clears its name, where before it the file
    // stayed open for another try.
    EXPECT_FALSE(send_file_open());
    EXPECT_EQ(zemlar2::session().send_file_name[0], 0);
    EXPECT_EQ(zemlar2::session().sending, 0);
}

TEST_F(TransferSend, CharDelayIsZeroDuringTheRunAndComesBackOnEveryWayOut) {
    const char* ways[] = {"success", "ESC", "no start", "no response", "error limit", "read error"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        restart();
        std::string name = way;
        std::string file = random_bytes(2000, 8);
        open_send_file(drive, "FILE.BIN", file);
        // Not zero, so that both the zero during the run and the return to 25 can be seen.
        zemlar2::settings().char_delay_ms = 25;
        zemlar2::session().sending = 1;
        PeerReceiver receiver;
        if (name == "success" || name == "read error") attach_receiver(receiver);
        if (name == "ESC") {
            attach_answering(kC, -1);
            link().keys_at.push_back({now() + 200, "\x1b"});
        }
        if (name == "no response") attach_answering(kC, -1);
        if (name == "error limit") attach_answering(kC, kNak);
        bool zero_during = true;
        int blocks = 0;
        auto inner = link().on_byte;
        link().on_byte = [&](uint8_t b) {
            zero_during = zero_during && zemlar2::settings().char_delay_ms == 0;
            // This counts bytes equal to SOH, not frames. Block 1 begins with SOH and then its
            // number, 1, which is the same value, so the file is cut to 500 bytes as the second
            // byte of the run goes out.
            if (b == kSoh && ++blocks == 2 && name == "read error")
                std::filesystem::resize_file(drive.folder + "/FILE.BIN", 500);
            // attach_answering only installs a tick handler, so in its cases there is no byte
            // handler to pass on to, and calling an empty std::function would throw.
            if (inner) inner(b);
        };
        Outcome out = send(true);
        ASSERT_FALSE(out.timed_out);
        EXPECT_EQ(out.result, name == "success" ? 1 : 0);
        EXPECT_TRUE(zero_during);
        EXPECT_EQ(zemlar2::settings().char_delay_ms, 25);
        EXPECT_EQ(zemlar2::session().sending, 0);
        if (name == "read error") {
            ASSERT_EQ(link().messages.size(), 1u);
            EXPECT_NE(link().messages[0].find("Aborted due to disk read error."),
                      std::string::npos);
            // The first 1024 bytes, eight blocks, had been read before the cut and are still
            // delivered. The next read starts beyond the new end at 500 and fails.
            EXPECT_EQ(receiver.file, file.substr(0, 1024));
            EXPECT_FALSE(send_file_open());
        }
    }
}

}  // namespace
