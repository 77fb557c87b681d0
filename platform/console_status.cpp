// The program's drawing on the 25th line, and the host's view of that line.
#include "platform/console_status.h"

#include <algorithm>
#include <cstring>

namespace platform::detail {

namespace {

using K = H19OpKind;

constexpr char kEsc = 27;
constexpr int kAddressBias = 32;
constexpr ConsoleCell kBlank{' ', false, false};

// Filled by position, so the order must match the fields of ScreenModes; several are flags, and a
// swapped pair would still compile. The 25th line's switch and the colours are not included.
ScreenModes modes_of(const ConsoleScreen& s) {
    return ScreenModes{s.cursor_row,  s.cursor_column, s.cursor_visible, s.reverse, s.graphics,
                       s.insert_mode, s.wrap};
}

void set_modes(ConsoleScreen& s, const ScreenModes& m) {
    s.cursor_row = m.cursor_row;
    s.cursor_column = m.cursor_column;
    s.cursor_visible = m.cursor_visible;
    s.reverse = m.reverse;
    s.graphics = m.graphics;
    s.insert_mode = m.insert_mode;
    s.wrap = m.wrap;
}

bool same_cell(const ConsoleCell& a, const ConsoleCell& b) {
    return a.ch == b.ch && a.reverse == b.reverse && a.graphics == b.graphics;
}

// The columns where the host's 25th line differs from the model's; false
// when none does.
bool changed_columns(const ConsoleCell* shown, const ConsoleCell* now, int* first, int* last) {
    *first = -1;
    // The result is one span, not a list: differences at columns 3 and 9 give first = 3 and last =
    // 9, and the cells between are sent too. When nothing differs, last is not written, so look at
    // the return value first.
    for (int c = 0; c < ConsoleScreen::kColumns; ++c) {
        if (same_cell(shown[c], now[c])) continue;
        if (*first < 0) *first = c;
        *last = c;
    }
    return *first >= 0;
}

bool is_cursor_motion(K kind) {
    switch (kind) {
        case K::cursor_address:
        case K::csi_cursor:
        case K::cursor_up:
        case K::cursor_down:
        case K::cursor_right:
        case K::cursor_left:
        case K::home:
        case K::save_cursor:
        case K::restore_cursor:
        case K::backspace:
        case K::carriage_return:
        case K::tab:
            return true;
        default:
            return false;
    }
}

bool is_mode(K kind) {
    switch (kind) {
        case K::insert_on:
        case K::insert_off:
        case K::reverse_on:
        case K::reverse_off:
        case K::graphics_on:
        case K::graphics_off:
        case K::wrap_on:
        case K::wrap_off:
        case K::set_mode:
        case K::reset_mode:
            return true;
        default:
            return false;
    }
}

// The row a cursor motion of the program's ends on.
int row_after(const H19Op& op, const ConsoleModel& m) {
    // Exact only as far as status_route needs it: the relative moves neither enter nor leave row
    // 24, so for them the current row answers that question.
    switch (op.kind) {
        case K::cursor_address:
        case K::csi_cursor:
            return op.a;
        case K::restore_cursor:
            return m.saved_row;
        case K::home:
            return 0;
        default:
            return m.screen.cursor_row;
    }
}

void put(HostBuffer& out, const char* text) {
    host_put(out, text, std::strlen(text));
}

void put_h19_escape(HostBuffer& out, char letter) {
    const char bytes[] = {kEsc, letter};
    host_put(out, bytes, sizeof bytes);
}

void put_h19_cursor(HostBuffer& out, int row, int column) {
    // Column 10 of row 24 goes out as ESC Y 8 *, since 24 + 32 = 56 and 10 + 32 = 42.
    const char bytes[] = {kEsc, 'Y', static_cast<char>(row + kAddressBias),
                          static_cast<char>(column + kAddressBias)};
    host_put(out, bytes, sizeof bytes);
}

void note_shown(StatusLine& st, const ConsoleScreen& s) {
    std::copy(&s.cells[kStatusRow][0], &s.cells[kStatusRow][0] + ConsoleScreen::kColumns, st.shown);
    st.shown_modes = modes_of(s);
}

}  // namespace

void status_reset(StatusLine& st, bool no_row) {
    st.depth = 0;
    st.screen_remote = false;
    st.set_aside = false;
    st.aside = ScreenModes{};
    st.lagging = false;
    std::fill(st.shown, st.shown + ConsoleScreen::kColumns, kBlank);
    st.shown_modes = ScreenModes{};
    st.no_row = no_row;
    st.overlay = StatusOverlay::none;
    st.overlay_laid = false;
    std::fill(st.laid, st.laid + ConsoleScreen::kColumns, kBlank);
    std::fill(st.hint, st.hint + ConsoleScreen::kColumns, kBlank);
    st.title.clear();
}

// Pairs of begin and end nest, and only the outermost acts. The host's state is noted before any
// mode changes. The cursor is not moved here, but its position is kept in aside and comes back at
// the end.
void status_begin(StatusLine& st, ConsoleScreen& s) {
    if (st.depth++ > 0) return;
    status_will_lag(st, s);
    st.set_aside = st.screen_remote;
    if (!st.set_aside) return;
    // The program draws its line as on a terminal it has just set up.
    st.aside = modes_of(s);
    s.reverse = false;
    s.graphics = false;
    s.insert_mode = false;
    s.wrap = true;
}

void status_end(StatusLine& st, ConsoleScreen& s) {
    if (st.depth == 0 || --st.depth > 0) return;
    if (!st.set_aside) return;
    // A catch-up may have cleared lagging since status_begin. Putting the modes back is a change
    // the host must hear of, so its state is noted again first.
    status_will_lag(st, s);
    set_modes(s, st.aside);
    st.set_aside = false;
}

// A second call undoes the first. set_aside is not looked at, so the caller must use this only
// while modes really are set aside.
void status_swap_aside(StatusLine& st, ConsoleScreen& s) {
    ScreenModes now = modes_of(s);
    set_modes(s, st.aside);
    st.aside = now;
}

// Has to run before the operation is applied, because it judges by the cursor's row beforehand
// and, for motions, by the row they lead to. With no_row and no drawing open, a line feed on row 3
// is direct, one on row 24 is deferred, and so is ESC Y to row 24.
StatusRoute status_route(const StatusLine& st, const H19Op& op, const ConsoleModel& m) {
    switch (op.kind) {
        case K::none:
        case K::report_cursor:
            return StatusRoute::nothing;
        case K::bell:
            return StatusRoute::aside;
        case K::colors:
        case K::csi_sgr:
        case K::reset:
            return StatusRoute::direct;
        default:
            break;
    }
    // The remote cannot reach the 25th line: what it does is the work area's.
    if (m.remote) return StatusRoute::direct;
    bool drawing = st.depth > 0;
    if (!drawing && !st.no_row) return StatusRoute::direct;
    const ConsoleScreen& s = m.screen;
    bool on_line = s.cursor_row == kStatusRow;
    if (op.kind == K::reverse_index) {
        // At the top it scrolls the work area.
        if (s.cursor_row == 0) return StatusRoute::direct;
        return drawing || on_line ? StatusRoute::deferred : StatusRoute::direct;
    }
    if (is_cursor_motion(op.kind)) {
        if (drawing || on_line || row_after(op, m) == kStatusRow) return StatusRoute::deferred;
        return StatusRoute::direct;
    }
    if (is_mode(op.kind)) {
        // The 25th line's own switch acts on that line only.
        bool line_switch = (op.kind == K::set_mode || op.kind == K::reset_mode) && op.a == '1';
        return drawing || line_switch ? StatusRoute::deferred : StatusRoute::direct;
    }
    // Text, erasing, lines: the 25th line's when the cursor is on it.
    return on_line ? StatusRoute::deferred : StatusRoute::direct;
}

// Call this before the model changes. The first call keeps what the host shows; a later one must
// not overwrite it, or the catch-up would compare with a state the host has never seen.
void status_will_lag(StatusLine& st, const ConsoleScreen& s) {
    if (st.lagging) return;
    note_shown(st, s);
    st.lagging = true;
}

// Sends what changed since status_will_lag took its note. Without a 25th row the line's text goes
// into st.title instead, and a true result tells the caller that it changed; nothing here sends
// the title itself. Of the modes, only cursor position and visibility are compared.
bool status_catch_up_ansi(StatusLine& st, const HostState& state, HostBuffer& out,
                          const ConsoleScreen& s) {
    if (!st.lagging) return false;
    st.lagging = false;
    bool title_changed = false;
    const ConsoleCell* line = s.cells[kStatusRow];
    int first = 0, last = 0;
    if (st.no_row) {
        std::string text = status_title_text(s);
        title_changed = text != st.title;
        if (title_changed) st.title = std::move(text);
    } else if (changed_columns(st.shown, line, &first, &last)) {
        host_put_cells(state, out, s, line, first, last, kStatusRow);
    }
    const ScreenModes& host = st.shown_modes;
    // Without a 25th row the host's cursor cannot follow the program's there.
    bool placeable = !st.no_row || s.cursor_row != kStatusRow;
    if (placeable && (s.cursor_row != host.cursor_row || s.cursor_column != host.cursor_column))
        host_put_cursor(out, s.cursor_row, s.cursor_column);
    if (s.cursor_visible != host.cursor_visible) host_put_cursor_visible(out, s.cursor_visible);
    return title_changed;
}

void status_catch_up_h19(StatusLine& st, HostBuffer& out, const ConsoleScreen& s) {
    if (!st.lagging) return;
    st.lagging = false;
    ScreenModes host = st.shown_modes;
    const ConsoleCell* line = s.cells[kStatusRow];
    int first = 0, last = 0;
    if (changed_columns(st.shown, line, &first, &last)) {
        // Between the terminal's own save and restore of the cursor; the
        // remote may have set modes meanwhile (what it sent went on as it
        // came), so the cells are drawn from modes set here, and the
        // model's are all set again before the cursor comes back.
        put_h19_escape(out, 'j');
        put_h19_cursor(out, kStatusRow, first);
        // Insert mode has to be off before the cells are sent, or each one would push the rest of
        // the line to the right.
        put_h19_escape(out, 'O');
        put_h19_escape(out, 'q');
        put_h19_escape(out, 'G');
        bool reverse = false;
        bool graphics = false;
        for (int c = first; c <= last; ++c) {
            const ConsoleCell& cell = line[c];
            if (cell.reverse != reverse) put_h19_escape(out, cell.reverse ? 'p' : 'q');
            if (cell.graphics != graphics) put_h19_escape(out, cell.graphics ? 'F' : 'G');
            reverse = cell.reverse;
            graphics = cell.graphics;
            char ch = static_cast<char>(cell.ch);
            host_put(out, &ch, 1);
        }
        put_h19_escape(out, s.reverse ? 'p' : 'q');
        put_h19_escape(out, s.graphics ? 'F' : 'G');
        put_h19_escape(out, s.insert_mode ? '@' : 'O');
        put_h19_escape(out, 'k');
        // These three have just been sent, so recording them stops the comparisons below from
        // sending them again. wrap keeps its noted value, since the drawing does not set it.
        host.reverse = s.reverse;
        host.graphics = s.graphics;
        host.insert_mode = s.insert_mode;
    }
    if (s.reverse != host.reverse) put_h19_escape(out, s.reverse ? 'p' : 'q');
    if (s.graphics != host.graphics) put_h19_escape(out, s.graphics ? 'F' : 'G');
    if (s.insert_mode != host.insert_mode) put_h19_escape(out, s.insert_mode ? '@' : 'O');
    if (s.wrap != host.wrap) put_h19_escape(out, s.wrap ? 'v' : 'w');
    if (s.cursor_row != host.cursor_row || s.cursor_column != host.cursor_column)
        put_h19_cursor(out, s.cursor_row, s.cursor_column);
    if (s.cursor_visible != host.cursor_visible) put(out, s.cursor_visible ? "\x1by5" : "\x1bx5");
}

void status_host_reset_h19(StatusLine& st, const ConsoleScreen& s) {
    std::fill(st.shown, st.shown + ConsoleScreen::kColumns, kBlank);
    // What the model's reset leaves, but for the 25th line it keeps.
    st.shown_modes = ScreenModes{s.cursor_row, s.cursor_column, true, false, false, false, true};
    // With shown blank and lagging set, the next status_catch_up_h19 finds the line's text changed
    // and draws it again, though the model's line is the same.
    st.lagging = true;
}

void status_host_redrawn(StatusLine& st, const ConsoleScreen& s) {
    note_shown(st, s);
    st.lagging = false;
    // If this stayed set, status_lay_overlay would find its cells unchanged and skip an overlay
    // the redraw has replaced.
    st.overlay_laid = false;
}

bool status_holds_text(const StatusLine& st, const ConsoleScreen& s) {
    return st.depth > 0 || st.lagging || st.overlay_laid ||
           (st.no_row && s.cursor_row == kStatusRow);
}

void status_lay_overlay(StatusLine& st, const HostState& state, HostBuffer& out,
                        const ConsoleScreen& s) {
    if (!st.no_row || st.overlay == StatusOverlay::none) return;
    const ConsoleCell* cells = st.overlay == StatusOverlay::hint ? st.hint : s.cells[kStatusRow];
    // The comparison is with the cells last laid, so repeated calls send nothing until the hint,
    // the line or the choice of overlay alters them.
    if (st.overlay_laid && std::equal(cells, cells + ConsoleScreen::kColumns, st.laid, same_cell))
        return;
    host_put_cells(state, out, s, cells, 0, kLastColumn, kLastWorkRow);
    std::copy(cells, cells + ConsoleScreen::kColumns, st.laid);
    st.overlay_laid = true;
}

void status_lift_overlay(StatusLine& st, const HostState& state, HostBuffer& out,
                         const ConsoleScreen& s) {
    if (!st.overlay_laid) return;
    // The overlay covers row 23 on the host only; the model still has the text beneath, and it is
    // restored from there. st.overlay stays chosen, so the next status_lay_overlay puts it back.
    host_put_cells(state, out, s, s.cells[kLastWorkRow], 0, kLastColumn, kLastWorkRow);
    st.overlay_laid = false;
}

void status_set_hint(StatusLine& st, const char* text) {
    std::fill(st.hint, st.hint + ConsoleScreen::kColumns, kBlank);
    // Text beyond 80 bytes is cut, and a shorter one leaves blanks behind it. Nothing is drawn
    // until status_lay_overlay runs.
    for (int c = 0; c < ConsoleScreen::kColumns && text[c] != '\0'; ++c)
        st.hint[c] = ConsoleCell{static_cast<uint8_t>(text[c]), false, false};
}

// Runs of blanks shrink to one, those at either end vanish, and reverse text is put in brackets.
// Plain A, two blanks, reverse B, a blank, reverse C, then plain D give "A [B C]D". A blank line
// gives an empty string.
std::string status_title_text(const ConsoleScreen& s) {
    std::string text;
    bool blank_before = false;
    bool in_reverse = false;
    for (const ConsoleCell& cell : s.cells[kStatusRow]) {
        if (cell.ch == ' ') {
            blank_before = true;
            continue;
        }
        // The bracket closes before the pending blank is added, so reverse B, a blank and plain D
        // give "[B] D". Blanks themselves do not end a reverse run.
        if (in_reverse && !cell.reverse) {
            text.push_back(']');
            in_reverse = false;
        }
        if (blank_before && !text.empty()) text.push_back(' ');
        blank_before = false;
        if (cell.reverse && !in_reverse) {
            text.push_back('[');
            in_reverse = true;
        }
        text.push_back(static_cast<char>(cell.ch));
    }
    if (in_reverse) text.push_back(']');
    return text;
}

}  // namespace platform::detail
