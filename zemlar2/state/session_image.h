// The SessionImage: all lasting state of the program, one block of 3571
// bytes that every subsystem uses in place and that a hand-over writes raw to
// ZEMLAR.SAV. Fields that hold addresses hold data-segment addresses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/le.h"
#include "zemlar2/state/ring_buffer.h"
#include "zemlar2/state/setup_record.h"

namespace zemlar2 {

using shared::Le16;
using shared::Le32;

constexpr int kScreenLines = 24;
// 80 columns and a last byte that the display code leaves zero, so text columns run from 0 to 79.
constexpr int kScreenLineBytes = 81;
constexpr int kFileNameBytes = 18;   // 17 characters and a zero
constexpr int kSetupNameBytes = 11;  // 10 characters and a zero
constexpr int kKeyLegendBytes = 130;
constexpr int kKeyQueueBytes = 256;
constexpr int kSendBufferBytes = 1024;

// prepare_hand_over writes this block to disk byte for byte, so each field's place is part of the
// file format; the numbers at the right are the byte offsets. Words are kept as Le16 and Le32,
// which need no alignment, so no padding comes between the fields.
struct SessionImage {
    SetupRecord setup;                                 // 0
    Le16 port_base;                                    // 51
    // Only the ring's addresses and free count are here. Bytes still waiting in it at a hand-over
    // are written behind the image by write_kept_input.
    RingBuffer remote_input;                           // 53
    RingBuffer key_queue;                              // 63
    uint8_t fkey_pending;                              // 73
    uint8_t waiting_line_end;                          // 74
    uint8_t remote_xoff;                               // 75
    uint8_t xoff_sent;                                 // 76
    uint8_t handshake_dropped;                         // 77
    // A set of bits, one of them kHoldDiskWrite, which save_flush tests before it releases the
    // remote.
    uint8_t hold_reasons;                              // 78
    Le16 receive_errors;                               // 79
    Le16 receive_overflows;                            // 81
    Le16 save_memory_top;                              // 83
    // While this is zero, terminal_screen_enter draws the status line and save_flush holds the
    // remote even when remote_input is empty.
    uint8_t leave_terminal;                            // 85
    // Counts from 1 for A:, so 3 gives 'A' + 3 - 1, which is C:.
    uint8_t default_drive;                             // 86
    char current_setup_name[kSetupNameBytes];          // 87
    uint8_t setup_modified;                            // 98
    // Zero means no open file. A hand-over zeroes the handle but keeps the name, so that the
    // restart can reopen the file; save_close clears both.
    Le16 save_file_handle;                             // 99
    char save_file_name[kFileNameBytes];               // 101
    Le16 save_buffer_start;                            // 119
    // Address of the next free byte, so save_fill - save_buffer_start is the number of bytes
    // waiting to be written.
    Le16 save_fill;                                    // 121
    Le16 save_capacity;                                // 123
    // Falls by one with each byte saved; at zero the next save_char flushes first. With a capacity
    // of 20000 a flush resets it to 4500 under auto_save, so that writes come in smaller pieces,
    // and to 20000 otherwise.
    Le16 save_space_left;                              // 125
    uint8_t capture_on;                                // 127
    uint8_t not_used;                                  // 128
    // Set when the space left comes down to exactly 1024 bytes with auto_save off; cleared when a
    // flush starts the buffer afresh.
    uint8_t store_warning;                             // 129
    Le16 send_file_handle;                             // 130
    char send_file_name[kFileNameBytes];               // 132
    Le16 send_read_position;                           // 150
    Le16 send_read_count;                              // 152
    uint8_t sending;                                   // 154
    Le16 output_file_handle;                           // 155
    char output_file_name[kFileNameBytes];             // 157
    Le16 exec_header_address;                          // 175
    Le16 arg1_value;                                   // 177
    Le16 arg2_value;                                   // 179
    uint8_t current_operation;                         // 181
    uint8_t run_state;                                 // 182
    // show_local fills this ring while print_on is set, and printer_step drains it.
    RingBuffer printer_output;                         // 183
    uint8_t printer_column;                            // 193
    // Spaces still owed for a tab; printer_step pays them off before it takes another byte from
    // the ring.
    uint8_t printer_tab_spaces;                        // 194
    uint8_t print_on;                                  // 195
    // Counted from screen_top, so it is not itself an index into screen_copy. It may reach 24 for
    // a moment, until scroll_if_needed sets it back to 23.
    Le16 cursor_row;                                   // 196
    Le16 cursor_column;                                // 198
    // The console's own cursor position, read on leaving the terminal screen and restored on
    // entering it with plain text display.
    Le16 resume_row;                                   // 200
    Le16 resume_column;                                // 202
    Le16 screen_top;                                   // 204
    char screen_copy[kScreenLines][kScreenLineBytes];  // 206
    uint8_t status_line_dirty;                         // 2150
    char key_legend[kKeyLegendBytes];                  // 2151
    // A RingBuffer holds one byte less than its storage, so 256 bytes here can queue 255.
    uint8_t key_queue_storage[kKeyQueueBytes];         // 2281
    uint8_t send_read_buffer[kSendBufferBytes];        // 2537
    // A word, so that the empty mark FFFFh differs from every byte value 00h to FFh.
    Le16 tx_pending;                                   // 3561, 0xFFFF = empty
    uint8_t clock_state;                               // 3563
    Le32 clock_mark;                                   // 3564
    Le16 connect_seconds;                              // 3568
    uint8_t keyboard_sends_escapes;                    // 3570
};

// Changing a field's size moves all fields behind it: screen_copy takes 24 * 81 = 1944 bytes,
// which puts status_line_dirty at 206 + 1944 = 2150.
static_assert(sizeof(SessionImage) == 3571);
static_assert(offsetof(SessionImage, port_base) == 51);
static_assert(offsetof(SessionImage, remote_input) == 53);
static_assert(offsetof(SessionImage, key_queue) == 63);
static_assert(offsetof(SessionImage, fkey_pending) == 73);
static_assert(offsetof(SessionImage, hold_reasons) == 78);
static_assert(offsetof(SessionImage, receive_errors) == 79);
static_assert(offsetof(SessionImage, save_memory_top) == 83);
static_assert(offsetof(SessionImage, default_drive) == 86);
static_assert(offsetof(SessionImage, current_setup_name) == 87);
static_assert(offsetof(SessionImage, setup_modified) == 98);
static_assert(offsetof(SessionImage, save_file_handle) == 99);
static_assert(offsetof(SessionImage, save_file_name) == 101);
static_assert(offsetof(SessionImage, save_buffer_start) == 119);
static_assert(offsetof(SessionImage, save_space_left) == 125);
static_assert(offsetof(SessionImage, capture_on) == 127);
static_assert(offsetof(SessionImage, store_warning) == 129);
static_assert(offsetof(SessionImage, send_file_handle) == 130);
static_assert(offsetof(SessionImage, send_file_name) == 132);
static_assert(offsetof(SessionImage, send_read_position) == 150);
static_assert(offsetof(SessionImage, sending) == 154);
static_assert(offsetof(SessionImage, output_file_handle) == 155);
static_assert(offsetof(SessionImage, output_file_name) == 157);
static_assert(offsetof(SessionImage, exec_header_address) == 175);
static_assert(offsetof(SessionImage, run_state) == 182);
static_assert(offsetof(SessionImage, printer_output) == 183);
static_assert(offsetof(SessionImage, print_on) == 195);
static_assert(offsetof(SessionImage, cursor_row) == 196);
static_assert(offsetof(SessionImage, screen_top) == 204);
static_assert(offsetof(SessionImage, screen_copy) == 206);
static_assert(offsetof(SessionImage, status_line_dirty) == 2150);
static_assert(offsetof(SessionImage, key_legend) == 2151);
static_assert(offsetof(SessionImage, key_queue_storage) == 2281);
static_assert(offsetof(SessionImage, send_read_buffer) == 2537);
static_assert(offsetof(SessionImage, tx_pending) == 3561);
static_assert(offsetof(SessionImage, clock_state) == 3563);
static_assert(offsetof(SessionImage, clock_mark) == 3564);
static_assert(offsetof(SessionImage, connect_seconds) == 3568);
static_assert(offsetof(SessionImage, keyboard_sends_escapes) == 3570);

}  // namespace zemlar2
