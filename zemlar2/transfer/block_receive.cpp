#include "zemlar2/transfer/block_receive.h"

#include <cstring>

#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/keyboard.h"
#include "zemlar2/screen/prompts.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/screen/status_line.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/display.h"
#include "zemlar2/terminal/save_file.h"

namespace zemlar2 {

namespace {

constexpr int kFirstByteWaits = 10;  // of one second each
constexpr int kByteTenths = 10;
constexpr int kErrorLimit = 10;
constexpr uint16_t kBlocksPerWrite = 32;
constexpr int kValueColumn = 39;

// The settings a receive run suspends, kept for every way out.
struct Suspended {
    uint8_t save_xoff_xon;
    uint8_t honor_xoff_xon;
    uint8_t transparent_line_end;
};

Suspended suspend_settings() {
    Settings& s = settings();
    Suspended kept{s.save_xoff_xon, s.honor_xoff_xon, s.transparent_line_end};
    s.save_xoff_xon = 0;
    s.honor_xoff_xon = 0;
    s.transparent_line_end = 0;
    return kept;
}

void restore_settings(const Suspended& kept) {
    Settings& s = settings();
    s.save_xoff_xon = kept.save_xoff_xon;
    s.honor_xoff_xon = kept.honor_xoff_xon;
    s.transparent_line_end = kept.transparent_line_end;
}

// True when ESC was typed; any other key is taken and dropped.
bool escape_typed() {
    poll_keyboard();
    uint8_t key = 0;
    return ring_get(session().key_queue, &key) && key == kEsc;
}

// Writes the save buffer out. The sender is waiting for our reply while we
// write, so the line is quiet by the protocol itself: the half-second wait for
// quiet that a capture's write makes would only slow every 32nd block.
// save_flush leaves a failure to us. The sender is told to stop at once (left
// unanswered it would send its block again and again, and in slave mode its
// blocks would be read as command lines), with a second CAN right behind
// the first, as senders want who take a lone CAN for noise; then a person at
// the keyboard is told, or the blocks lost would go unnoticed.
bool write_blocks(bool interactive) {
    SessionImage& s = session();
    char name[kFileNameBytes];
    copy_segment_text(segment_address(s.save_file_name), name, kFileNameBytes - 1);
    uint8_t leave = s.leave_terminal;
    s.leave_terminal = 1;
    bool written = save_flush();
    s.leave_terminal = leave;
    if (written) return true;
    send_reply(kCan);
    send_char(kCan);
    if (interactive) show_message(1, "WARNING -- DISK FULL; closing %s", name);
    return false;
}

// Copies one accepted block's data to the save buffer.
void store_block(const TransferBlock& block) {
    SessionImage& s = session();
    uint8_t* to = segment_span(s.save_fill, kBlockData);
    if (to) std::memcpy(to, block.data, kBlockData);
    s.save_fill += kBlockData;
    s.save_space_left -= kBlockData;
}

void draw_labels() {
    char name[kFileNameBytes];
    copy_segment_text(segment_address(session().save_file_name), name, kFileNameBytes - 1);
    print_at(5, 15, "Receiving file %s", name);
    print_at(7, 15, "Receiving block number:");
    print_at(8, 15, "Retries for this block:");
    print_at(9, 15, "Total retries:");
    print_at(11, 15, "Status of last block:");
    print_at(12, 15, "Error checking method: ");
    print_at(18, 7, "Use ESC to abort");
}

}  // namespace

BlockOutcome receive_block(uint8_t expected, TransferBlock& block) {
    block.check[0] = 0;
    block.check[1] = 0;
    bool first = false;
    for (int i = 0; i < kFirstByteWaits && !first; ++i) {
        first = wait_for_byte(block.start, kByteTenths);
        if (!first && escape_typed()) return BlockOutcome::local_abort;
    }
    if (!first) return BlockOutcome::nothing_received;
    if (block.start == kEot) return BlockOutcome::end_of_file;

    // number, complement, data and one or two check bytes, in line order.
    uint8_t* rest = &block.number;
    int length = 2 + kBlockData + (block.method == kMethodCrc ? 2 : 1);
    for (int i = 0; i < length; ++i) {
        if (!wait_for_byte(rest[i], kByteTenths)) return BlockOutcome::short_block;
        if (escape_typed()) return BlockOutcome::local_abort;
    }

    if (block.start != kSoh) return BlockOutcome::bad_header;
    if (block.number != static_cast<uint8_t>(~block.complement)) return BlockOutcome::bad_header;
    if (block.number != expected) {
        return block.number == static_cast<uint8_t>(expected - 1) ? BlockOutcome::repeated
                                                                  : BlockOutcome::out_of_sequence;
    }
    if (!block_check_ok(block)) return BlockOutcome::bad_check;
    return BlockOutcome::good;
}

int receive_file(bool interactive) {
    SessionImage& s = session();
    Suspended kept = suspend_settings();
    uint8_t method = kMethodCrc;

    terminal_screen_leave();
    set_cursor_visible(false);
    clear_screen();
    draw_title_screen("Block Structured File Receive");
    // A buffer that cannot be written now would take blocks we could never
    // store: end as any failed write does, before anything is acknowledged.
    if (!write_blocks(interactive)) {
        terminal_screen_enter();
        restore_settings(kept);
        return 0;
    }
    uint16_t expected = 1;
    uint8_t retries = 0;
    uint16_t total_retries = 0;
    const char* last_status = "";
    draw_labels();

    if (interactive) send_reply(kCrcStart);
    TransferBlock block{};
    bool running = true;
    while (running) {
        set_cursor_visible(false);
        print_at(7, kValueColumn, "%5u", static_cast<unsigned>(expected));
        print_at(8, kValueColumn, "%5u", static_cast<unsigned>(retries));
        print_at(9, kValueColumn, "%5u", static_cast<unsigned>(total_retries));
        print_at(11, kValueColumn, "%-25s", last_status);
        print_at(12, kValueColumn, "%-10s", method == kMethodCrc ? "CRC" : "Checksum");
        update_connect_clock();

        block.method = method;
        BlockOutcome outcome = receive_block(static_cast<uint8_t>(expected), block);
        bool retried = false;
        switch (outcome) {
            case BlockOutcome::good:
                // A buffer smaller than 32 blocks is written when it fills,
                // before the block is acknowledged.
                if (expected % kBlocksPerWrite == 0 || s.save_space_left < kBlockData) {
                    if (!write_blocks(interactive)) {
                        restore_settings(kept);
                        terminal_screen_enter();
                        return 0;
                    }
                }
                send_reply(kAck);
                store_block(block);
                last_status = "Good";
                ++expected;
                total_retries = static_cast<uint16_t>(total_retries + retries);
                retries = 0;
                break;
            case BlockOutcome::end_of_file:
                // Written before the EOT is acknowledged, so that a full disk
                // is never reported to the sender as a whole file.
                if (!write_blocks(interactive)) {
                    restore_settings(kept);
                    terminal_screen_enter();
                    return 0;
                }
                send_reply(kAck);
                s.capture_on = 0;
                (void)save_close();
                build_key_legend();
                if (interactive) show_message(1, "File received succesfully.");
                running = false;
                break;
            case BlockOutcome::repeated:
                send_reply(kAck);
                last_status = "Repeated unexpectedly";
                ++retries;
                retried = true;
                break;
            case BlockOutcome::out_of_sequence:
                send_reply(kCan);
                last_status = "Out of sequence";
                running = false;
                if (interactive) show_message(1, "Out of sync, cannot recover.");
                break;
            case BlockOutcome::local_abort:
                send_reply(kCan);
                running = false;
                break;
            default:  // short_block, bad_header, bad_check, nothing_received
                ++retries;
                retried = true;
                if (expected == 1 && retries % 2 == 0)
                    method = method == kMethodCrc ? kMethodChecksum : kMethodCrc;
                send_reply(method == kMethodCrc ? kCrcStart : kNak);
                last_status =
                    outcome == BlockOutcome::nothing_received ? "Nothing received" : "Bad block";
                break;
        }
        if (retried && retries % kErrorLimit == 0) {
            if (interactive) {
                if (!ask_yes_no_at(20, 7, "Error limit exceeded, keep trying? ")) running = false;
            } else {
                send_reply(kCan);
                running = false;
            }
        }
    }

    s.capture_on = 0;
    // What was accepted reaches the file, which stays open for the caller.
    bool written = s.save_file_handle == 0 || write_blocks(interactive);
    terminal_screen_enter();
    restore_settings(kept);
    return written ? 1 : 0;
}

}  // namespace zemlar2
