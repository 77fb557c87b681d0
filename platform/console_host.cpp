// Translation of H19 operations for an xterm-like host, and host terminal ownership.
#include "platform/console_host.h"

#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform::detail {

namespace {

using K = H19OpKind;

constexpr int kFirstGraphic = 0x5E;
constexpr int kLastGraphic = 0x7E;
constexpr int kGraphicsCount = kLastGraphic - kFirstGraphic + 1;

// One H19 graphics character: its nearest Unicode drawing, and its DEC
// special graphics letter, or (where that set has nothing near) a plain
// character that stands in for it. The characters the h19 terminfo acsc
// string names get its pairs, so that a remote using TERM=h19 draws what it
// meant.
struct GraphicGlyph {
    const char* utf8;
    char dec;       // 0: none near
    char stand_in;  // drawn in the text set when dec is 0
};

constexpr GraphicGlyph kGraphics[kGraphicsCount] = {
    {"\u2022", '~', 0},   // ^ bullet
    {"\u25e5", 'a', 0},   // _ upper-right triangle
    {"\u2502", 'x', 0},   // ` vertical line
    {"\u2500", 'q', 0},   // a horizontal line
    {"\u253c", 'n', 0},   // b crossing
    {"\u2510", 'k', 0},   // c upper-right corner
    {"\u2518", 'j', 0},   // d lower-right corner
    {"\u2514", 'm', 0},   // e lower-left corner
    {"\u250c", 'l', 0},   // f upper-left corner
    {"\u00b1", 'g', 0},   // g plus/minus
    {"\u2192", '+', 0},   // h arrow right
    {"\u2592", 'a', 0},   // i checkerboard
    {"\u00f7", 0, '/'},   // j divide
    {"\u2193", '.', 0},   // k arrow down
    {"\u2597", 'a', 0},   // l lower-right quadrant
    {"\u2596", 'a', 0},   // m lower-left quadrant
    {"\u2598", 'a', 0},   // n upper-left quadrant
    {"\u259d", 'a', 0},   // o upper-right quadrant
    {"\u2580", 'a', 0},   // p upper half
    {"\u2590", 'a', 0},   // q right half
    {"\u25e4", 'a', 0},   // r upper-left triangle
    {"\u252c", 'w', 0},   // s tee down
    {"\u2524", 'u', 0},   // t tee left
    {"\u2534", 'v', 0},   // u tee up
    {"\u251c", 't', 0},   // v tee right
    {"\u2573", 0, 'X'},   // w diagonal cross
    {"\u2571", 0, '/'},   // x rising diagonal
    {"\u2572", 0, '\\'},  // y falling diagonal
    {"\u23ba", 'o', 0},   // z scan line 1
    {"\u23bd", 's', 0},   // { scan line 9
    {"\u258f", 'x', 0},   // | left edge
    {"\u2595", 'x', 0},   // } right edge
    {"\u00b6", 0, 'P'},   // ~ paragraph
};

void put(HostBuffer& out, std::string_view text) {
    host_put(out, text.data(), text.size());
}

void put_char(HostBuffer& out, char ch) {
    if (out.size >= HostBuffer::kCapacity) out.drain(out);
    out.data[out.size++] = ch;
}

void put_number(HostBuffer& out, int value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 11);
    while (n > 0) put_char(out, digits[--n]);
}

// CUP for a model position (host rows and columns count from 1).
void put_cursor(HostBuffer& out, int row, int column) {
    put(out, "\x1b[");
    put_number(out, row + 1);
    put_char(out, ';');
    put_number(out, column + 1);
    put_char(out, 'H');
}

void put_csi_count(HostBuffer& out, int count, char final_byte) {
    put(out, "\x1b[");
    put_number(out, count);
    put_char(out, final_byte);
}

// Erases leave plain blanks, as the H19's do.
void put_plain(HostState& state, HostBuffer& out) {
    if (state.reverse != 0) {
        put(out, "\x1b[27m");
        state.reverse = 0;
    }
}

void put_text_charset(HostState& state, HostBuffer& out) {
    if (state.dec_charset) {
        put(out, "\x1b(B");
        state.dec_charset = false;
    }
}

// One cell's character with its attributes.
void put_cell(HostState& state, HostBuffer& out, const ConsoleCell& cell, bool insert) {
    int8_t reverse = cell.reverse ? 1 : 0;
    if (state.reverse != reverse) {
        put(out, cell.reverse ? "\x1b[7m" : "\x1b[27m");
        state.reverse = reverse;
    }
    const GraphicGlyph* glyph = nullptr;
    if (cell.graphics && cell.ch >= kFirstGraphic && cell.ch <= kLastGraphic)
        glyph = &kGraphics[cell.ch - kFirstGraphic];
    bool dec = glyph != nullptr && state.drawing == LineDrawing::dec && glyph->dec != 0;
    if (dec && !state.dec_charset) {
        put(out, "\x1b(0");
        state.dec_charset = true;
    } else if (!dec) {
        put_text_charset(state, out);
    }
    if (insert) put(out, "\x1b[@");
    if (glyph == nullptr)
        put_char(out, static_cast<char>(cell.ch));
    else if (state.drawing == LineDrawing::utf8)
        put(out, glyph->utf8);
    else
        put_char(out, dec ? glyph->dec : glyph->stand_in);
}

// Blanks the work area (host rows 1-24) without touching host row 25:
// deleting every line of the scroll region does exactly that.
void clear_work_area(HostBuffer& out) {
    put(out, "\x1b[H\x1b[24M");
}

// Erase from the cursor to the end of the work area.
void erase_to_end(HostBuffer& out, const ConsoleScreen& s) {
    put(out, "\x1b[K");
    if (s.cursor_row >= kLastWorkRow) return;
    put_cursor(out, s.cursor_row + 1, 0);
    put_csi_count(out, kLastWorkRow - s.cursor_row, 'M');
    put_cursor(out, s.cursor_row, s.cursor_column);
}

// Erase from the start of the work area to the cursor.
void erase_from_start(HostBuffer& out, const ConsoleScreen& s) {
    put(out, s.cursor_row == kStatusRow ? "\x1b[1K" : "\x1b[1J");
}

void set_mode(const HostState& state, HostBuffer& out, const ConsoleScreen& s, int mode, bool on) {
    if (mode == '5') {
        put(out, on ? "\x1b[?25l" : "\x1b[?25h");
    } else if (mode == '1' && !on && !state.no_status_row) {
        put_cursor(out, kStatusRow, 0);
        put(out, "\x1b[2K");
        put_cursor(out, s.cursor_row, s.cursor_column);
    }
}

void put_colors(HostBuffer& out, const ConsoleScreen& s) {
    put(out, "\x1b[");
    put_number(out, 30 + s.foreground);
    put_char(out, ';');
    put_number(out, 40 + s.background);
    put_char(out, 'm');
}

void print(HostState& state, HostBuffer& out, const ConsoleScreen& s, const H19Op& op, int row,
           int column) {
    // The cell as written, not as the screen has it now: the last cell of
    // the work area has scrolled up a row by the time it is translated.
    ConsoleCell cell{static_cast<uint8_t>(op.a), s.reverse, s.graphics};
    put_cell(state, out, cell, s.insert_mode);
    if (column < kLastColumn) return;
    // The host waits to wrap until the next character; the H19 does not.
    if (s.cursor_column != 0)
        put_cursor(out, s.cursor_row, s.cursor_column);
    else
        put(out, row == kStatusRow ? "\r" : "\r\n");
}

}  // namespace

void host_put(HostBuffer& buffer, const char* bytes, size_t count) {
    if (buffer.size + count > HostBuffer::kCapacity) buffer.drain(buffer);
    if (count > HostBuffer::kCapacity) {
        // Larger than the whole buffer: straight through.
        HostBuffer& b = buffer;
        while (count > 0) {
            size_t n = count < HostBuffer::kCapacity ? count : HostBuffer::kCapacity;
            std::memcpy(b.data, bytes, n);
            b.size = n;
            b.drain(b);
            bytes += n;
            count -= n;
        }
        return;
    }
    std::memcpy(buffer.data + buffer.size, bytes, count);
    buffer.size += count;
}

HostState host_state_initial(LineDrawing drawing) {
    return HostState{drawing, 0, false, false, false, false};
}

void host_translate(HostState& state, HostBuffer& out, const ConsoleScreen& s, const H19Op& op,
                    int row_before, int column_before) {
    switch (op.kind) {
        case K::none:
        case K::insert_on:
        case K::insert_off:
        case K::save_cursor:
        case K::reverse_on:
        case K::reverse_off:
        case K::graphics_on:
        case K::graphics_off:
        case K::wrap_on:
        case K::wrap_off:
        case K::report_cursor:
            break;
        case K::print:
            print(state, out, s, op, row_before, column_before);
            break;
        case K::bell:
            put_char(out, '\a');
            break;
        case K::backspace:
            if (column_before > 0) put_char(out, '\b');
            break;
        case K::tab:
            if (s.cursor_column != column_before)
                put_csi_count(out, s.cursor_column - column_before, 'C');
            break;
        case K::line_feed:
            if (row_before != kStatusRow) put_char(out, '\n');
            break;
        case K::carriage_return:
            put_char(out, '\r');
            break;
        case K::cursor_address:
        case K::csi_cursor:
        case K::cursor_up:
        case K::cursor_down:
        case K::cursor_right:
        case K::cursor_left:
        case K::home:
        case K::restore_cursor:
            put_cursor(out, s.cursor_row, s.cursor_column);
            break;
        case K::clear:
            put_plain(state, out);
            if (row_before == kStatusRow) {
                put(out, "\x1b[2K");
            } else {
                clear_work_area(out);
                put_cursor(out, s.cursor_row, s.cursor_column);
            }
            break;
        case K::erase_eol:
            put_plain(state, out);
            put(out, "\x1b[K");
            break;
        case K::erase_eop:
            put_plain(state, out);
            erase_to_end(out, s);
            break;
        case K::erase_bop:
            put_plain(state, out);
            erase_from_start(out, s);
            break;
        case K::erase_line:
            put_plain(state, out);
            put(out, "\x1b[2K");
            break;
        case K::erase_sol:
            put_plain(state, out);
            put(out, "\x1b[1K");
            break;
        case K::reverse_index:
            if (row_before == 0)
                put(out, "\x1bM");  // at the top margin: scrolls the region down
            else
                put_cursor(out, s.cursor_row, s.cursor_column);
            break;
        case K::insert_line:
        case K::delete_line:
            put_plain(state, out);
            if (row_before == kStatusRow)
                put(out, "\x1b[2K");
            else
                put(out, op.kind == K::insert_line ? "\x1b[L" : "\x1b[M");
            put_char(out, '\r');
            break;
        case K::delete_char:
            put_plain(state, out);
            put(out, "\x1b[P");
            break;
        case K::set_mode:
            set_mode(state, out, s, op.a, true);
            break;
        case K::reset_mode:
            set_mode(state, out, s, op.a, false);
            break;
        case K::reset:
            put(out, "\x1b[0m\x1b(B\x1b[?25h");
            state.reverse = 0;
            state.dec_charset = false;
            state.colors_set = false;
            clear_work_area(out);
            if (op.a == 0 && !state.no_status_row) {
                put_cursor(out, kStatusRow, 0);
                put(out, "\x1b[2K");
            }
            put(out, "\x1b[H");
            break;
        case K::colors:
            put_colors(out, s);
            state.colors_set = true;
            break;
        case K::csi_sgr:
            host_put(out, op.text, op.text_size);
            state.reverse = -1;
            break;
        case K::csi_erase_display:
            put_plain(state, out);
            if (op.a == 0) {
                erase_to_end(out, s);
            } else if (op.a == 1) {
                erase_from_start(out, s);
            } else {
                clear_work_area(out);
                put_cursor(out, s.cursor_row, s.cursor_column);
            }
            break;
        case K::csi_erase_line:
            put_plain(state, out);
            put(out, op.a == 0 ? "\x1b[K" : op.a == 1 ? "\x1b[1K" : "\x1b[2K");
            break;
    }
}

void host_setup_sequence(HostState& state, HostBuffer& out) {
    put(out, "\x1b[1;24r\x1b[0m\x1b(B\x1b[?25h\x1b[H\x1b[2J");
    state.reverse = 0;
    state.dec_charset = false;
}

void host_redraw(HostState& state, HostBuffer& out, const ConsoleScreen& s) {
    host_setup_sequence(state, out);
    if (state.colors_set) {
        put_colors(out, s);
        put(out, "\x1b[2J");
    }
    int rows = state.no_status_row ? kLastWorkRow + 1 : ConsoleScreen::kRows;
    for (int row = 0; row < rows; ++row) {
        // Plain blanks at the end of a row are already there after the clear.
        int last = kLastColumn;
        while (last >= 0 && s.cells[row][last].ch == ' ' && !s.cells[row][last].reverse) --last;
        if (last < 0) continue;
        put_cursor(out, row, 0);
        for (int column = 0; column <= last; ++column)
            put_cell(state, out, s.cells[row][column], false);
    }
    put_text_charset(state, out);
    put_plain(state, out);
    // A cursor on the 25th line of a host without one stays at the top.
    if (!state.no_status_row || s.cursor_row != kStatusRow)
        put_cursor(out, s.cursor_row, s.cursor_column);
    if (!s.cursor_visible) put(out, "\x1b[?25l");
}

void host_put_cells(const HostState& state, HostBuffer& out, const ConsoleScreen& s,
                    const ConsoleCell* cells, int first, int last, int host_row) {
    // DECSC and DECRC keep the cursor, the attributes and the character set
    // as the translation left them, whatever a remote's own SGR had set.
    HostState drawing = state;
    put(out,
        "\x1b"
        "7\x1b[0m");
    drawing.reverse = 0;
    if (state.colors_set) put_colors(out, s);
    put_cursor(out, host_row, first);
    for (int column = first; column <= last; ++column) put_cell(drawing, out, cells[column], false);
    put(out,
        "\x1b"
        "8");
}

void host_put_cursor(HostBuffer& out, int row, int column) {
    put_cursor(out, row, column);
}

void host_put_cursor_visible(HostBuffer& out, bool visible) {
    put(out, visible ? "\x1b[?25h" : "\x1b[?25l");
}

std::string host_restore_text(ConsoleProfile profile, int free_row) {
    if (profile == ConsoleProfile::h19) {
        // Normal video, normal characters, cursor on, then the free row, or
        // a new line under the last work row.
        std::string text = "\x1bq\x1bG\x1by5\x1bO";
        if (free_row <= kLastWorkRow)
            return text + "\x1bY" + static_cast<char>(free_row + 32) + " ";
        return text + "\x1bY7 \r\n";
    }
    std::string text = "\x1b[r\x1b[0m\x1b[?25h\x1b(B\x1b[";
    if (free_row <= kStatusRow) return text + std::to_string(free_row + 1) + ";1H";
    return text + "25;1H\r\n";
}

int host_first_free_row(const ConsoleScreen& s) {
    for (int row = kStatusRow; row >= 0; --row)
        for (const ConsoleCell& cell : s.cells[row])
            if (cell.ch != ' ' || cell.reverse) return row + 1;
    return 0;
}

std::string host_title_text(const std::string& title) {
    std::string text = "\x1b]2;";
    // A control character would end the sequence early or start another.
    for (char c : title)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) text.push_back(c);
    return text + "\x07";
}

const char* host_graphics_utf8(uint8_t ch) {
    if (ch < kFirstGraphic || ch > kLastGraphic) return nullptr;
    return kGraphics[ch - kFirstGraphic].utf8;
}

char host_graphics_dec(uint8_t ch) {
    if (ch < kFirstGraphic || ch > kLastGraphic) return 0;
    return kGraphics[ch - kFirstGraphic].dec;
}

char host_graphics_stand_in(uint8_t ch) {
    if (ch < kFirstGraphic || ch > kLastGraphic) return 0;
    return kGraphics[ch - kFirstGraphic].stand_in;
}

bool host_locale_utf8() {
    // The codeset of the locale the environment names, without making it
    // the program's; a locale this machine lacks is judged by its name.
    locale_t named = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (named != static_cast<locale_t>(nullptr)) {
        std::string codeset = nl_langinfo_l(CODESET, named);
        freelocale(named);
        return codeset == "UTF-8";
    }
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string lower;
        for (const char* p = value; *p; ++p)
            lower.push_back(static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p));
        return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
    }
    return false;
}

bool host_terminal_size(int fd, int* rows, int* columns) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return false;
    *rows = ws.ws_row;
    *columns = ws.ws_col;
    return true;
}

bool host_terminal_probe(HostTerminal& terminal, bool check_size, int* rows, std::string* error) {
    if (tcgetattr(terminal.in_fd, &terminal.saved) != 0 || !isatty(terminal.out_fd)) {
        if (error) *error = "the console is not a terminal (use a terminal, or the plain profile)";
        return false;
    }
    int columns = 0;
    if (!host_terminal_size(terminal.out_fd, rows, &columns)) *rows = columns = 0;
    if (check_size && (*rows < kLeastHostRows || columns < ConsoleScreen::kColumns)) {
        if (error)
            *error = "the terminal has " + std::to_string(*rows) + " rows and " +
                     std::to_string(columns) + " columns; the console needs at least " +
                     std::to_string(kLeastHostRows) + " rows and " +
                     std::to_string(ConsoleScreen::kColumns) + " columns";
        return false;
    }
    return true;
}

void host_terminal_raw(HostTerminal& terminal) {
    termios raw = terminal.saved;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(terminal.in_fd, TCSANOW, &raw);
    terminal.owned = true;
}

void host_terminal_restore(HostTerminal& terminal) {
    if (!terminal.owned) return;
    tcsetattr(terminal.in_fd, TCSANOW, &terminal.saved);
    terminal.owned = false;
}

bool host_write_all(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 1000);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace platform::detail
