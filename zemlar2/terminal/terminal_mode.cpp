/*
 * Connects the keyboard and screen to the remote in one polling loop, until a key sets
 * leave_terminal. Each pass shows at most one received byte, polls the keyboard, and then either
 * handles one key, does a printer step, or advances a send. Received bytes go through
 * show_received, ordinary keys through terminal_key, and function keys through
 * terminal_function_key, which flips the session flags that the loop and the send code read. On
 * leaving, a remote that is still talking is held, and the next entry releases it.
 */
#include "zemlar2/terminal/terminal_mode.h"

#include "platform/dos.h"
#include "platform/idle.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/format.h"
#include "zemlar2/screen/keyboard.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/screen/status_line.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/display.h"
#include "zemlar2/terminal/printer.h"
#include "zemlar2/terminal/save_file.h"
#include "zemlar2/terminal/send_file.h"
#include "zemlar2/terminal/terminal_actions.h"

namespace zemlar2 {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kFormFeed = 0x0C;
// ESC 1 and a printable byte make codes from here up (ESC 1 A is 215).
constexpr uint8_t kFirstEscOneCode = 150 + ' ';

// The queued keys outlive the loop and drive the menus after it: "3\r1\r" picks main menu item 3
// and then its first item, the file name.
void leave_with_keys(const char* keys) {
    ring_put_string(session().key_queue, keys);
    session().leave_terminal = 1;
}

// The letters the keyboard sends after ESC for each function key.
uint8_t raw_letter(uint8_t byte) {
    // Some letters have two codes, such as 149 and 213 for '~'. Zero means the code has no letter
    // and send_raw_key must choose another form.
    switch (byte) {
        case 149:
        case 213:
            return '~';
        case 170:
        case 234:
            return '|';
        case 150:
            return 'J';
        case 151:
            return 'S';
        case 152:
            return 'T';
        case 153:
            return 'U';
        case 154:
            return 'V';
        case 155:
            return 'W';
        case 156:
            return 'P';
        case 157:
            return 'Q';
        case 158:
            return 'R';
        default:
            return 0;
    }
}

}  // namespace

int terminal_mode() {
    SessionImage& s = session();
    s.leave_terminal = 0;
    s.fkey_pending = 0;
    terminal_screen_enter();
    // Undoes only the hold set when terminal mode was last left; holds for other reasons stay.
    if (s.hold_reasons & kHoldLeftTerminal) release_remote(kHoldLeftTerminal);
    save_flush();
    while (!s.leave_terminal) {
        uint8_t byte = 0;
        if (ring_get(s.remote_input, &byte)) show_received(byte);
        check_buffer_levels();
        poll_keyboard();
        uint32_t clock_due = update_connect_clock();
        if (s.status_line_dirty) draw_status_line(0);
        // Keys are taken here only when nothing is being sent. During a text send send_file_step
        // takes them itself.
        if (!s.sending) {
            uint8_t key = 0;
            if (ring_get(s.key_queue, &key)) {
                terminal_key(key);
            } else {
                printer_step();
            }
            // Received bytes are shown one a pass, sending is timed, and a
            // key may have started it or left the mode.
            bool busy = ring_not_empty(s.remote_input) || s.sending || s.leave_terminal;
            quiet_until_clock_due(busy ? platform::kQuietNoTime : clock_due);
        } else if (settings().send_block_transfer) {
            block_send_interactive();
        } else {
            send_file_step();
        }
    }
    platform::idle_quiet_until(platform::kQuietNoTime);
    // The remote is still talking: hold it while the user is in the menus.
    if (ring_arrival_within(s.remote_input, 200)) hold_remote(kHoldLeftTerminal, 0);
    terminal_screen_leave();
    if (s.save_file_handle) {
        // The warning save_flush prints goes with the terminal screen at
        // once: a loss here is told where it stays until seen.
        char name[kFileNameBytes];
        // The name is copied before the flush because a failed flush closes the file, and the
        // message must still name it.
        copy_segment_text(segment_address(s.save_file_name), name, kFileNameBytes - 1);
        if (!save_flush()) show_message(1, "WARNING -- DISK FULL; closing %s", name);
    }
    move_cursor(0, 0);
    set_cursor_visible(false);
    return 0;
}

void terminal_key(uint8_t code) {
    SessionImage& s = session();
    if (code >= 128) {
        terminal_function_key(code);
        return;
    }
    send_char(code);
    // In half duplex the remote does not echo, so the key is shown here, with an LF after CR
    // unless append_lf is set.
    if (!settings().full_duplex) {
        show_local(code);
        if (code == kCr && !settings().append_lf) show_local(kLf);
    }
    // An ordinary key cancels a pending function-key prefix; it has already been sent as itself.
    if (s.fkey_pending) {
        s.fkey_pending = 0;
        draw_status_line(1);
    }
}

void terminal_function_key(uint8_t byte) {
    SessionImage& s = session();
    // With the prefix pending the key's local meaning is skipped, and the byte goes to the remote
    // through send_raw_key below.
    if (!s.fkey_pending) {
        uint8_t code = function_key_index(byte);
        switch (code) {
            case kTermBreak:
                if (!s.sending) send_break();
                break;
            case kTermLeave:
                s.leave_terminal = 1;
                break;
            case kTermAuto:
                if (!start_autopilot()) leave_with_keys("5\r");
                break;
            case kTermPrint:
                s.print_on = s.print_on ? 0 : 1;
                break;
            case kTermFormFeed:
                ring_put(s.printer_output, kFormFeed);
                break;
            case kTermSend:
                if (s.send_file_handle == 0) {
                    leave_with_keys("3\r1\r");
                } else {
                    // A second press pauses the send with the file still open, and a third goes on
                    // from the same position.
                    s.sending = s.sending ? 0 : 1;
                }
                break;
            case kTermResume:
                s.handshake_dropped = 1;
                s.xoff_sent = 1;
                release_remote(kHoldAll);
                // These two flags stop send_file_step, so clearing them lets a stuck send go on at
                // its next pass.
                s.waiting_line_end = 0;
                s.remote_xoff = 0;
                break;
            case kTermSave:
                // The order of tests matters: without a file the menu opens, a running capture is
                // switched off, and only then does the block setting choose between a block
                // receive and a plain capture.
                if (s.save_file_handle == 0) {
                    leave_with_keys("4\r1\r");
                } else if (s.capture_on) {
                    s.capture_on = 0;
                } else if (settings().save_block_transfer) {
                    block_receive_interactive();
                } else {
                    s.capture_on = 1;
                }
                break;
            case kTermStore:
                save_flush();
                break;
            case kTermNothing:
                break;
            case kTermFkey:
                s.fkey_pending = 1;
                draw_status_line(1);
                // Returning here keeps fkey_pending set for the next key; a break would reach the
                // line below that clears it.
                return;
            default:
                // Codes 145 to 156 stand for F1 to F12, as run_function_key_script subtracts 144.
                if (code >= kTermFirstScript && code <= kTermLastScript) {
                    run_function_key_script(code);
                } else if (!s.sending) {
                    // A key with no meaning here goes to the remote as it came.
                    s.fkey_pending = 1;
                }
                break;
        }
    }
    if (s.fkey_pending) send_raw_key(byte);
    s.fkey_pending = 0;
    draw_status_line(1);
}

void send_raw_key(uint8_t byte) {
    if (!session().keyboard_sends_escapes) {
        send_char(byte);
        return;
    }
    uint8_t letter = raw_letter(byte);
    if (letter) {
        send_char(kEsc);
        send_char(letter);
    } else if (byte < kFirstEscOneCode) {
        // No key sequence makes this code: the keyboard sent the byte itself.
        send_char(byte);
    } else {
        send_char(kEsc);
        send_char('1');
        // Code 215 gives 'A' and 216 gives 'B'; the lowest code that gets here, 182, gives a
        // space.
        send_char(static_cast<uint8_t>(byte - 215 + 'A'));
    }
}

void show_received(uint8_t byte) {
    SessionImage& s = session();
    const Settings& st = settings();
    // Zero turns the line-end handshake off. The matching byte is consumed: it is neither shown
    // nor captured.
    if (st.line_end_char != 0 && byte == st.line_end_char) {
        // The flush comes before the acknowledgement, so a remote that waits for it stays quiet
        // during the disk write.
        if (s.capture_on && s.save_space_left < 500) save_flush();
        send_char(st.line_ack_char);
        return;
    }
    if (st.echo_received) {
        send_char(byte);
        if (byte == kCr) send_char(kLf);
    }
    if (!st.image_mode_display) {
        show_local(byte);
        return;
    }
    // The file gets the byte as received, before the parity bit is removed for display.
    if (s.capture_on) save_char(byte);
    if (st.parity != 0 && st.char_bits == 7) byte &= 0x7F;
    // Capture is off while the byte is displayed, so text such as "[0d]" stays out of the file.
    // The flag is read after save_char, so a change made there survives the restore.
    uint8_t capture = s.capture_on;
    s.capture_on = 0;
    if (byte < 0x20 || byte >= 0x7F) {
        char text[8];
        format_into(text, sizeof text, "[%02x]", byte);
        // Two lower-case hexadecimal digits.
        for (char* p = text; *p; ++p)
            if (*p >= 'A' && *p <= 'F') *p = static_cast<char>(*p + 32);
        for (char* p = text; *p; ++p) show_local(static_cast<uint8_t>(*p));
        // A line feed also starts a new line on the screen, after its "[0a]" has been shown.
        if (byte == kLf) {
            show_local(kCr);
            if (!st.append_lf) show_local(kLf);
        }
    } else {
        screen_put(byte);
    }
    s.capture_on = capture;
}

}  // namespace zemlar2
