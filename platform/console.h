// The console: an H19-family terminal with a 25th line, as the programs see it.
//
// Every byte the program writes goes through console_out into an H19 screen
// model (25 x 80 cells, cursor, reverse video, graphics set, 25th line, cursor
// on/off, wrap) and, translated for the host terminal, to the host. The model
// answers ESC n itself (the answer arrives as keyboard input, as a terminal's
// would) and is the tests' screen oracle. Typed host keys become the byte
// groups an H19-family keyboard sends; DOS function 06h reads them one byte at
// a time and reports "nothing" (0) between two keys.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class ConsoleProfile : uint8_t {
    ansi,      // H19 stream translated for an ANSI/xterm host terminal (default)
    h19,       // bytes unchanged, for a real H19-family terminal
    plain,     // a command-line program: stdout/stdin as they are, no model
    memory,    // tests: the model only, keys pushed by the test
    headless,  // no terminal: the model only, finished lines as text (screen_lines.h)
};

// One screen cell of the model.
struct ConsoleCell {
    uint8_t ch;     // the character code as written (7 bits), blank is ' '
    bool reverse;   // written in reverse video
    bool graphics;  // written with the graphics character set on
};

// The H19 model's visible state.
struct ConsoleScreen {
    static constexpr int kRows = 25;  // rows 0-23 work area, row 24 the 25th line
    static constexpr int kColumns = 80;
    ConsoleCell cells[kRows][kColumns];
    int cursor_row;
    int cursor_column;
    bool cursor_visible;
    bool reverse;         // reverse video mode on
    bool graphics;        // graphics character set on
    bool line25_enabled;  // ESC x 1
    bool wrap;            // ESC v (wrap at end of line) vs ESC w (discard)
    bool insert_mode;     // ESC @ / ESC O
    uint8_t foreground;   // last ESC m colours, '0'-'7' as digits 0-7
    uint8_t background;
};

// Opens the console on the given descriptors with a profile. For ansi and h19
// the host terminal is put in raw mode and restored by console_close, by a
// termination signal and by a crash. Returns false with a message when the
// descriptors are not usable (for ansi/h19: not a terminal).
bool console_open(ConsoleProfile profile, int in_fd, int out_fd, std::string* error);
// Restores the host terminal exactly as it was found.
void console_close();
// Gives the host terminal back (for a host command run meanwhile) and takes
// it again afterwards, redrawing the screen from the model.
void console_suspend();
void console_resume();
ConsoleProfile console_profile();
// The host terminal's title (ansi profile only; the one found there comes
// back when the terminal is given back). Kept until the console is open.
void console_set_title(const std::string& title);

// The ROM console-output entry (0040:0051): one byte to the console.
void console_out(uint8_t byte);
// Terminal mode's display of what the remote sent: as console_out, but the
// 25th line is not enabled for these bytes (row 24 cannot be addressed, and
// ESC x 1, ESC y 1 and ESC z leave it alone), so it stays the program's.
void console_out_remote(uint8_t byte);
// The program's own drawing on the 25th line (the legend, the connect clock,
// messages) is done between these two; nested pairs count as one. The host
// gets only what the drawing changed on that line, and the terminal
// screen's modes (reverse video, graphics set, insert mode, wrap, the cursor
// and whether it shows) are as it left them afterwards.
void console_status_begin();
void console_status_end();
// The program ended (DOS end of process): a drawing it left unfinished ends.
void console_program_ended();
// DOS function 02h: display output (the same road for the hosted console).
void dos_display_output(uint8_t byte);
// Writes buffered host output now.
void console_flush();

// DOS function 06h with DL = FFh: the next byte of the current key, or 0 when
// nothing is there (always 0 once between two keys). A service point.
uint8_t dos_direct_console_input();
// DOS function 01h: waits for one key byte and echoes it. For a plain console
// whose input is not a terminal: one byte, or 0 at the end of input.
uint8_t dos_console_input_echo();
// DOS function 07h: the same without the echo.
uint8_t dos_console_input_no_echo();
// The batch processor's break check between lines: takes a Ctrl-C (03h) and
// the keys typed before it out of the keys waiting, as DOS flushes type-ahead
// at a break; false, taking nothing, when no Ctrl-C waits.
bool console_take_break_key();

// The model, for tests and for redrawing.
const ConsoleScreen& console_screen();
// Text of one model row (80 characters, blanks included), for tests.
std::string console_row_text(int row);
// Tests: queue one key as the byte group an H19 keyboard sends (for example
// "\x1bS" for f1, "a" for a letter). Groups are delivered with a 0 between them.
void console_push_key(const std::string& group);
// Tests: feed bytes as if typed on the host terminal (host key translation applies).
void console_push_host_input(const std::string& bytes);
// Tests: everything written to the host so far (translated), and clear it.
std::string console_take_host_output();
// Tests: the lone-Esc time-out passed with no further host byte, so a partial
// escape sequence stands as it is (a lone Esc becomes the key Esc).
void console_input_timeout();
// Tests: a console of the ansi or h19 profile whose host terminal (80
// columns, `rows` rows) is memory: console_take_host_output has what it got.
void console_open_capture(ConsoleProfile profile, int rows = 25);
// Tests: that host terminal was resized to `rows` rows.
void console_capture_resize(int rows);

// The host key map as text, one line per key, for --help and the README.
const char* console_key_map_text();

}  // namespace platform
