#include "zemlar2/transfer/block_send.h"

#include <cstring>

#include "platform/dos.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/keyboard.h"
#include "zemlar2/screen/prompts.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/serial/time_base.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/display.h"
#include "zemlar2/terminal/send_file.h"
#include "zemlar2/transfer/file_records.h"

namespace zemlar2 {

namespace {

constexpr uint16_t kStartWaitMs = 50000;
constexpr uint16_t kFirstReplyMs = 1000;
constexpr uint16_t kLongReplyMs = 12000;
constexpr uint16_t kStepMs = 10;
constexpr int kErrorLimit = 10;
constexpr int kValueColumn = 39;

const char* method_name(uint8_t method) {
    return method == kMethodCrc ? "CRC" : "Checksum";
}

// Padding to 25 columns wipes the longer text left before, such as the 24-character "Waiting for
// start signal" that draw_screen puts in the same place.
void show_status(const char* text) {
    print_at(11, 31, "%-25s", text);
}
void show_method(uint8_t method) {
    print_at(12, 38, "%-8s", method_name(method));
}
void show_number(int row, uint16_t value) {
    print_at(row, kValueColumn, "%5u", static_cast<unsigned>(value));
}

void rewind_send_file() {
    (void)platform::dos_seek(session().send_file_handle, 0, platform::SeekOrigin::start);
}

void draw_screen(uint16_t total_blocks) {
    char name[kFileNameBytes];
    copy_segment_text(segment_address(session().send_file_name), name, kFileNameBytes - 1);
    print_at(5, 15, "Sending file %s", name);
    // The 1 lands in column 43, the last of the five that show_number fills from column 39, so
    // later numbers replace it and leave the total beside it intact.
    print_at(7, 15, "Sending block number:       1 of %u", static_cast<unsigned>(total_blocks));
    print_at(8, 15, "Retries for this block:     0");
    print_at(9, 15, "Total retries:              0");
    print_at(11, 15, "Current Status: Waiting for start signal");
    print_at(12, 15, "Error checking method: Checksum");
    print_at(18, 7, "Use ESC to abort");
}

// The start signal: true to start sending, false to give up.
bool wait_for_start(bool interactive, uint8_t* method) {
    for (;;) {
        int reply = wait_for_response(kStartWaitMs);
        if (reply == kCrcStart) {
            *method = kMethodCrc;
            show_method(*method);
            // C carries on as a NAK to share its start path. A plain NAK leaves the method at the
            // caller's checksum.
            reply = kNak;
        }
        if (reply == kNak) {
            show_status("Transmitting");
            return true;
        }
        if (reply == kControlC || reply == -2) return false;
        if (reply == -1) {
            if (interactive) show_message(1, "No start signal from remote after 60 secs.");
            return false;
        }
        // Anything else (a prompt, an echo) starts the wait afresh.
    }
}

}  // namespace

void set_block_check(TransferBlock& block) {
    if (block.method != kMethodCrc) {
        block.check[0] = block_checksum(block);
        return;
    }
    uint16_t crc = 0;
    for (uint8_t b : block.data) crc = crc_step(b, crc);
    // Two zero bytes follow the data to push its last bits through the CRC, which then goes out
    // high byte first.
    crc = crc_step(0, crc);
    crc = crc_step(0, crc);
    block.check[0] = static_cast<uint8_t>(crc >> 8);
    block.check[1] = static_cast<uint8_t>(crc);
}

void send_block(const TransferBlock& block) {
    send_char(block.start);
    // An EOT travels as a single byte, without number, data or check.
    if (block.start == kSoh) {
        send_char(block.number);
        send_char(block.complement);
        for (uint8_t b : block.data) send_char(b);
        send_char(block.check[0]);
        if (block.method == kMethodCrc) send_char(block.check[1]);
    }
    discard_remote_input();
}

int wait_for_response(uint16_t ms) {
    SessionImage& s = session();
    for (int step = 0; step < ms / kStepMs; ++step) {
        poll_keyboard();
        uint8_t key = 0;
        // ESC is looked for before the line, so it wins over a reply already queued. Any other key
        // is taken and lost.
        if (ring_get(s.key_queue, &key) && key == kEsc) return -2;
        uint8_t byte = 0;
        // Clearing the top bit turns 0x95 into 0x15 and keeps replies within 0 to 127, apart from
        // the negative results.
        if (ring_get(s.remote_input, &byte)) return byte & 0x7F;
        delay_ms_or_arrival(kStepMs, s.remote_input);
        update_connect_clock();
    }
    return -1;
}

int send_file(bool interactive) {
    SessionImage& s = session();
    uint16_t kept_delay = settings().char_delay_ms;
    // Zero for the whole run and put back at the bottom. The loop's exits all reach that point; an
    // early return would have to restore it too.
    settings().char_delay_ms = 0;
    rewind_send_file();
    TransferBlock block{};
    block.start = kSoh;
    uint8_t method = kMethodChecksum;
    uint16_t block_no = 1;
    uint16_t retries = 0;
    uint16_t total_retries = 0;
    int blocks_left = 0;
    int next_in_buffer = 0;
    char name[kFileNameBytes];
    copy_segment_text(segment_address(s.send_file_name), name, kFileNameBytes - 1);
    uint16_t total_blocks = file_records(name);

    terminal_screen_leave();
    set_cursor_visible(false);
    draw_title_screen("Block Structured File Send");
    draw_screen(total_blocks);

    bool running = wait_for_start(interactive, &method);
    while (running) {
        // An empty file has total_blocks 0, so block 1 is already past the end and the EOT goes
        // out first.
        if (block_no > total_blocks) {
            block.start = kEot;
        } else if (retries == 0) {
            if (blocks_left == 0) {
                // Filled before reading, so a short read leaves fill bytes, not old data, behind
                // the file's last byte.
                std::memset(s.send_read_buffer, kBlockFill, kSendBufferBytes);
                platform::DosResult read =
                    platform::dos_read(s.send_file_handle, s.send_read_buffer, kSendBufferBytes);
                if (!read.ok() || read.value == 0) {
                    if (interactive) show_message(1, "Aborted due to disk read error.");
                    break;
                }
                // Rounds up: with 128-byte blocks, 300 bytes read give 299 / 128 + 1 = 3 blocks,
                // the third part data and part fill.
                blocks_left = (read.value - 1) / kBlockData + 1;
                next_in_buffer = 0;
            }
            std::memcpy(block.data, s.send_read_buffer + next_in_buffer * kBlockData, kBlockData);
            ++next_in_buffer;
            --blocks_left;
            // Only the low eight bits travel, so block 256 is sent as 0 with complement 255.
            block.number = static_cast<uint8_t>(block_no);
            block.complement = static_cast<uint8_t>(~block.number);
            block.method = method;
            set_block_check(block);
            show_number(7, block_no);
        }

        send_block(block);
        int reply = wait_for_response(kFirstReplyMs);
        // A second silence, after 12 more seconds, ends the transfer; the block is not repeated
        // for it.
        if (reply == -1) {
            show_status("Waiting for response");
            reply = wait_for_response(kLongReplyMs);
        }

        if (reply == -2) break;
        if (reply == -1) {
            show_status("No response");
            if (interactive) show_message(1, "Remote system is not responding.");
            break;
        }
        if (reply == kAck) {
            if (retries != 0) {
                total_retries = static_cast<uint16_t>(total_retries + retries);
                show_number(9, total_retries);
                retries = 0;
                show_number(8, 0);
            }
            show_status("Transmitting");
            ++block_no;
            if (block.start == kEot) {
                running = false;
                if (interactive) show_message(1, "File Sent Successfully");
            }
            continue;
        }
        // NAK, C, CAN or anything else: the same block again.
        ++retries;
        // The method may change only while block 1 is unacknowledged, here on retries 3, 6, 9. The
        // check bytes are redone at once because a retry skips the building step above.
        if (block_no == 1 && retries % 3 == 0) {
            method = method == kMethodCrc ? kMethodChecksum : kMethodCrc;
            block.method = method;
            set_block_check(block);
            show_method(method);
        }
        show_status("Retransmitting");
        show_number(8, retries);
        // Asked again at 20, 30 and so on if the user continues.
        if (retries % kErrorLimit == 0) {
            if (!interactive || !ask_yes_no_at(20, 7, "Error limit exceeded, keep trying? "))
                running = false;
        }
    }

    // With nothing acknowledged the file stays open, back at its start.
    if (block_no > 1) {
        send_close();
    } else {
        rewind_send_file();
    }
    s.sending = 0;
    terminal_screen_enter();
    settings().char_delay_ms = kept_delay;
    return block_no > total_blocks ? 1 : 0;
}

}  // namespace zemlar2
