// Console output, the tracked cursor, the frame and the message line.
#include "zemlar2/screen/console_kit.h"

#include <cstring>

#include "platform/console.h"
#include "zemlar2/screen/keyboard.h"
#include "zemlar2/screen/status_line.h"
#include "zemlar2/state/data_segment.h"

namespace zemlar2 {

namespace {

// The banner over the top border: 29 characters.
constexpr const char kBanner[] = "  ZEMLAR  Communication Kit  ";
static_assert(sizeof(kBanner) - 1 == 29);

void send_escape(uint8_t letter) {
    console_out(kEsc);
    console_out(letter);
}

// Fits put_char to the callback format_to expects, so formatted text keeps the tracked cursor
// right too.
void put_char_sink(uint8_t byte, void*) {
    put_char(byte);
}

}  // namespace

void console_out(uint8_t byte) {
    platform::console_out(byte);
}

uint8_t put_char(uint8_t byte) {
    SessionImage& s = session();
    // The top bit is ignored, so 0x8D counts as a control character and leaves the column alone,
    // as the bell does.
    if ((byte & 0x7F) >= 32) {
        ++s.cursor_column;
    } else if (byte == 8 && s.cursor_column > 0) {
        --s.cursor_column;
    }
    if (byte == 10) {
        // A line feed is sent as carriage return and line feed; the tracked column goes to 0 to
        // match.
        console_out(13);
        s.cursor_column = 0;
        ++s.cursor_row;
    }
    console_out(byte);
    return byte;
}

void put_string(const char* text) {
    while (*text) put_char(static_cast<uint8_t>(*text++));
}

void move_cursor(int row, int column) {
    send_escape('Y');
    // Positions travel with 32 added, keeping them out of the control codes: row 10, column 7 goes
    // out as 42, 39. These bytes bypass put_char, which would count them as printed text, so the
    // tracked position is set directly.
    console_out(static_cast<uint8_t>(row + 32));
    console_out(static_cast<uint8_t>(column + 32));
    session().cursor_row = static_cast<uint16_t>(row);
    session().cursor_column = static_cast<uint16_t>(column);
}

void set_cursor_visible(bool on) {
    // The mode being switched is "cursor off", so x sets it to hide the cursor and y clears it to
    // show it.
    send_escape(on ? 'y' : 'x');
    console_out('5');
}

void clear_screen() {
    send_escape('m');
    console_out(static_cast<uint8_t>('0' + settings().foreground_color));
    console_out(static_cast<uint8_t>('0' + settings().background_color));
    // The erase is sent from row 24 and again from row 0, so that the bottom line is cleared as
    // well as the rows above.
    move_cursor(24, 0);
    send_escape('E');
    move_cursor(0, 0);
    send_escape('E');
}

void reset_console() {
    send_escape('y');
    console_out(64);
    send_escape('x');
    console_out('1');
    send_escape('v');
    send_escape('q');
    send_escape('G');
    session().keyboard_sends_escapes = 1;
}

void draw_title_screen(const char* title) {
    clear_screen();
    // Between F and G the console shows these letters as line graphics. G has to come before the
    // title, or its letters would turn into graphics too.
    send_escape('F');
    move_cursor(0, 0);
    put_char('f');
    for (int i = 0; i < 77; ++i) put_char('a');
    put_char('c');
    for (int row = 1; row <= 22; ++row) {
        move_cursor(row, 0);
        put_char('`');
        move_cursor(row, 78);
        put_char('`');
    }
    move_cursor(23, 0);
    put_char('e');
    for (int i = 0; i < 77; ++i) put_char('a');
    put_char('d');
    send_escape('G');
    // The title serves as the format itself, with no arguments, so it must not hold a percent
    // sign.
    print_at_args(2, 7, title, nullptr, 0);
    move_cursor(3, 7);
    for (size_t i = 0, n = std::strlen(title); i < n; ++i) put_char('-');
    print_at(0, 24, "%s", kBanner);
    send_escape('x');
    console_out('1');
    draw_connect_clock();
}

void get_cursor_position(int* row, int* column) {
    if (settings().plain_text_display) {
        *row = session().cursor_row;
        *column = session().cursor_column;
        return;
    }
    for (;;) {
        // Keys already waiting are dropped first, since the console's answer arrives through the
        // same input.
        while (poll_keyboard()) {
        }
        send_escape('n');
        uint8_t answer[4];
        for (uint8_t& b : answer) b = platform::dos_direct_console_input();
        // The answer is ESC, Y, row + 32, column + 32. If a key slips in among the four bytes the
        // test fails and the question is asked again.
        if (answer[0] == kEsc && answer[1] == 'Y' && answer[2] >= 32 && answer[3] >= 32) {
            *row = answer[2] - 32;
            *column = answer[3] - 32;
            return;
        }
    }
}

void print_args(const char* format, const FormatArg* args, size_t count) {
    format_to(put_char_sink, nullptr, format, args, count);
}

void print_at_args(int row, int column, const char* format, const FormatArg* args, size_t count) {
    move_cursor(row, column);
    print_args(format, args, count);
}

void show_message_args(int wait, const char* format, const FormatArg* args, size_t count) {
    // The machine's console keeps this drawing from the remote's screen.
    platform::console_status_begin();
    int row = 0, column = 0;
    // Taken before anything is drawn, so the caller's cursor can be put back at the end.
    get_cursor_position(&row, &column);
    set_cursor_visible(false);
    move_cursor(kMessageRow, 0);
    // Clears what a longer earlier message left; an empty format therefore just wipes the line.
    send_escape('K');
    print_args(format, args, count);
    if (wait == 1) {
        print_at(kMessageRow, 51, "\aPress ESC to continue");
        while (get_key() != kEsc) {
        }
        print_at(kMessageRow, 0, "%79s", " ");
    }
    move_cursor(row, column);
    set_cursor_visible(true);
    draw_connect_clock();
    platform::console_status_end();
}

}  // namespace zemlar2
