/*
 * Shows bytes on the terminal screen and, with plain text display, mirrors them in a circular copy
 * of 24 lines from which the screen can be redrawn. Bytes given to show_local go through
 * screen_put to the console and then on to the capture buffer and the printer ring. Formatted
 * messages enter at screen_put instead, so save_flush can report a full disk without its warning
 * being captured in turn.
 */
#include "zemlar2/terminal/display.h"

#include <cstring>

#include "platform/console.h"
#include "zemlar2/autopilot/autopilot.h"  // up: a run's BLANK option blanks received text
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/screen/status_line.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/save_file.h"

namespace zemlar2 {

namespace {

char* copy_line(int index) {
    // The sum of two in-range rows, unless a damaged image says otherwise.
    if (index >= kScreenLines) index %= kScreenLines;
    return session().screen_copy[index];
}

void scroll_if_needed() {
    SessionImage& s = session();
    if (s.cursor_row > kScreenLines - 1) {
        std::memset(copy_line(s.screen_top), 0, kScreenLineBytes);
        s.screen_top = static_cast<uint16_t>((s.screen_top + 1) % kScreenLines);
        s.cursor_row = kScreenLines - 1;
    }
}

// The terminal screen is the work area: whatever it shows, the 25th line
// stays the program's.
void remote_out(uint8_t byte) {
    platform::console_out_remote(byte);
}

void screen_printf_sink(uint8_t byte, void*) {
    if (byte == 10) screen_put(13);
    screen_put(byte);
}

// A printable character: shown (or a blank for the autopilot's blank
// display) and kept in the screen copy.
void put_printable(SessionImage& s, uint8_t byte) {
    remote_out(autopilot_blanks_display() ? ' ' : byte);
    uint16_t column = s.cursor_column;
    // A column of 80 or more can only come from a damaged image; 85 becomes 5, which keeps the
    // write inside the line and its last byte zero.
    if (column >= kScreenLineBytes - 1)
        column = static_cast<uint16_t>(column % (kScreenLineBytes - 1));
    copy_line(s.screen_top + s.cursor_row)[column] = static_cast<char>(byte);
    ++s.cursor_column;
    if (s.cursor_column > 79) {
        s.cursor_column = 0;
        ++s.cursor_row;
    }
}

}  // namespace

void screen_put(uint8_t byte) {
    SessionImage& s = session();
    // Raw display passes all eight bits through and leaves the screen copy and its cursor
    // untouched.
    if (!settings().plain_text_display) {
        remote_out(byte);
        return;
    }
    byte &= 0x7F;
    // Text first: it is nearly all of what comes.
    if (byte >= 0x20 && byte != 0x7F) {
        put_printable(s, byte);
        scroll_if_needed();
        return;
    }
    switch (byte) {
        case 7:
            remote_out(7);
            break;
        case 8:
            remote_out(8);
            if (s.cursor_column > 0) --s.cursor_column;
            break;
        case 13:
            remote_out(13);
            s.cursor_column = 0;
            break;
        case 10:
            remote_out(10);
            ++s.cursor_row;
            break;
        case 9: {
            uint8_t increment = settings().tab_increment ? settings().tab_increment : 1;
            // The first blank goes out even at a tab stop, so a tab always moves. From column 5
            // with increment 8, blanks fill 5, 6 and 7; a wrap to column 0 also ends the loop.
            screen_put(' ');
            while (s.cursor_column % increment != 0) screen_put(' ');
            break;
        }
        default:
            // The other control characters and DEL show nothing.
            break;
    }
    scroll_if_needed();
}

void show_local(uint8_t byte) {
    SessionImage& s = session();
    screen_put(byte);
    byte &= 0x7F;
    // 1Ah is kept out of the capture because DOS text files use it as their end mark.
    if (s.capture_on && byte != 0x1A) save_char(byte);
    if (s.print_on) ring_put(s.printer_output, byte);
    // The added line feed takes the whole path too, so it is also captured and printed; being 10,
    // it cannot recurse again.
    if (byte == 13 && settings().append_lf) show_local(10);
}

void screen_copy_text(int index, char* out) {
    const char* copy = copy_line(index);
    int length = kScreenLineBytes - 1;
    while (length > 0 && copy[length - 1] == 0) --length;
    for (int i = 0; i < length; ++i) out[i] = copy[i] ? copy[i] : ' ';
    out[length] = 0;
}

void terminal_screen_enter() {
    SessionImage& s = session();
    const Settings& st = settings();
    set_cursor_visible(false);
    clear_screen();
    if (st.plain_text_display || st.image_mode_display) reset_console();
    if (st.plain_text_display) {
        for (int row = 0; row < kScreenLines; ++row) {
            move_cursor(row, 0);
            char line[kScreenLineBytes];
            screen_copy_text(s.screen_top + row, line);
            // The text goes in as an argument, so a percent sign in it is not taken for a format.
            print("%s", line);
        }
        move_cursor(s.resume_row, s.resume_column);
    }
    if (s.leave_terminal == 0) {
        build_key_legend();
        draw_status_line(1);
        set_cursor_visible(true);
    }
}

void terminal_screen_leave() {
    SessionImage& s = session();
    int row = 0, column = 0;
    get_cursor_position(&row, &column);
    s.resume_row = static_cast<uint16_t>(row);
    s.resume_column = static_cast<uint16_t>(column);
    // Raw display does not maintain the copy, so it is emptied here; a later switch to plain text
    // would otherwise redraw stale lines.
    if (!settings().plain_text_display) {
        std::memset(s.screen_copy, 0, sizeof s.screen_copy);
        s.screen_top = 0;
        s.resume_row = 0;
        s.resume_column = 0;
        s.cursor_row = 0;
        s.cursor_column = 0;
    }
}

void screen_printf_args(const char* format, const FormatArg* args, size_t count) {
    format_to(screen_printf_sink, nullptr, format, args, count);
}

}  // namespace zemlar2
