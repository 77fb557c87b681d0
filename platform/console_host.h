// The host side of the console: translation of H19 operations for an
// xterm-like terminal, the output buffer, and ownership of the host terminal
// (saved settings, raw mode, the exact restore on every way out).
//
// Screen layout on the host: the work area is host rows 1-24 inside a scroll
// region, the 25th line is host row 25, below the region, so it never
// scrolls. The host's cursor is kept where the model's is after every
// operation (the host's pending wrap at the last column is resolved at once).
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/console_model.h"

namespace platform::detail {

// Buffered host output; drained in large writes.
struct HostBuffer {
    static constexpr size_t kCapacity = 16384;
    static constexpr size_t kFlushAt = 8192;  // console_out drains past this
    char data[kCapacity];
    size_t size;
    void (*drain)(HostBuffer& buffer);  // writes everything out, size becomes 0
};

// Appends bytes, draining first when they would not fit.
void host_put(HostBuffer& buffer, const char* bytes, size_t count);

// How graphics characters are drawn on the host.
enum class LineDrawing : uint8_t {
    utf8,  // Unicode box drawing characters
    dec,   // DEC special graphics through ESC ( 0 / ESC ( B
};

// What the translation believes the host terminal is set to.
struct HostState {
    LineDrawing drawing;
    int8_t reverse;      // SGR 7 on the host: 0 off, 1 on, -1 unknown
    bool dec_charset;    // G0 is the DEC special graphics set
    bool colors_set;     // ESC m was seen: redraws repeat the colours
    bool no_status_row;  // the host has 24 rows: the 25th line is not drawn on it
    bool hold_text;      // text may not go straight to the host (the 25th line's drawing)
};

// Whether a plain cell's character may go to the host as it is: normal
// attributes and the text character set are on, and nothing holds it.
inline bool host_takes_plain_text(const HostState& state) {
    return state.reverse == 0 && !state.dec_charset && !state.hold_text;
}

// Fresh state for a host just set up by host_setup_sequence.
HostState host_state_initial(LineDrawing drawing);
// Translates one operation. `after` is the model after the operation, the
// row and column are the cursor before it.
void host_translate(HostState& state, HostBuffer& out, const ConsoleScreen& after, const H19Op& op,
                    int row_before, int column_before);
// Taking the host screen: scroll region, attributes, charset, cleared.
void host_setup_sequence(HostState& state, HostBuffer& out);
// Redraws the whole screen from the model (after the host was used meanwhile).
void host_redraw(HostState& state, HostBuffer& out, const ConsoleScreen& screen);
// Draws cells first..last of a row of cells at host row `host_row` (0 is the
// top) with their own attributes in the screen's colours, and leaves the
// host's cursor, attributes and character set as they were.
void host_put_cells(const HostState& state, HostBuffer& out, const ConsoleScreen& screen,
                    const ConsoleCell* cells, int first, int last, int host_row);
// Moves the host's cursor to a model position.
void host_put_cursor(HostBuffer& out, int row, int column);
// Shows or hides the host's cursor.
void host_put_cursor_visible(HostBuffer& out, bool visible);
// The text that gives the terminal back in the state it was found: for the
// ansi host scroll region, attributes, cursor, charset, and the cursor at the
// start of model row free_row (kRows: below the screen); for an H19 host its
// own equivalents.
std::string host_restore_text(ConsoleProfile profile, int free_row = ConsoleScreen::kRows);
// The row below the last one with anything on it (0 for a blank screen), so
// that what the shell writes next comes right under the program's last words.
int host_first_free_row(const ConsoleScreen& screen);
// The sequences that save the host's title on xterm's title stack and
// bring it back (terminals without the stack ignore both).
inline constexpr char kHostTitlePush[] = "\x1b[22;0t";
inline constexpr char kHostTitlePop[] = "\x1b[23;0t";
// The sequence that sets the host's title, control characters left out.
std::string host_title_text(const std::string& title);
// Unicode drawing of an H19 graphics character (5Eh-7Eh), or nullptr for others.
const char* host_graphics_utf8(uint8_t ch);
// DEC special graphics letter for an H19 graphics character, or 0 (none near).
char host_graphics_dec(uint8_t ch);
// The plain character drawn for one that has no DEC letter, or 0.
char host_graphics_stand_in(uint8_t ch);
// Whether the host terminal takes UTF-8: the codeset of the locale that
// LC_ALL, LC_CTYPE or LANG names.
bool host_locale_utf8();

// The host terminal as found and as we use it.
struct HostTerminal {
    int in_fd;
    int out_fd;
    termios saved;  // as found
    bool owned;     // raw mode is on
};

// The smallest host terminal the ansi profile takes: the work area's 24
// rows (the 25th line then goes to the title) and 80 columns.
constexpr int kLeastHostRows = 24;
// Saves the settings of in_fd and, when check_size, checks that the terminal
// has at least 24 rows and 80 columns; *rows is how many it has. Returns
// false with a message.
[[nodiscard]] bool host_terminal_probe(HostTerminal& terminal, bool check_size, int* rows,
                                       std::string* error);
// The host terminal's rows and columns, or false when it cannot tell.
bool host_terminal_size(int fd, int* rows, int* columns);
// Raw mode: no echo, no line editing, no signals from keys, no output processing.
void host_terminal_raw(HostTerminal& terminal);
// Puts the saved settings back (also from a crash handler: tcsetattr only).
void host_terminal_restore(HostTerminal& terminal);
// Writes all bytes to a descriptor, waiting while it is full; false on error.
bool host_write_all(int fd, const char* bytes, size_t count);

}  // namespace platform::detail
