// A small ANSI host terminal for the tests: what an xterm-like terminal of 80
// columns shows for the bytes the console sends it, so that a test can look
// at the host's screen rather than at the bytes. It knows what the console's
// translation uses: CUP and the cursor motions, ED, EL, IL, DL, ICH, DCH, SGR
// 0/7/27, the scroll region, DECSC/DECRC, the DEC line-drawing set, the
// cursor's visibility and the title; UTF-8 text. The last column waits to
// wrap until the next character, as xterm's does.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace ansi_terminal {

// The default cell is a plain blank. Erasing, scrolling and shifting all fill with it, so they
// never leave reverse video behind, even while reverse is on.
struct Cell {
    char32_t ch = U' ';
    bool reverse = false;
};

// Unusable until reset has sized cells, since printing indexes it directly. Row and column count
// from 0 and are kept inside the screen by every motion.
struct Terminal {
    int rows = 25;
    int columns = 80;
    std::vector<std::vector<Cell>> cells;
    int row = 0;
    int column = 0;
    // Set when a character lands in the last column: the cursor stays there, and the next
    // character printed wraps first.
    bool wrap_pending = false;
    bool reverse = false;
    bool dec = false;  // G0 is the DEC special graphics set
    bool cursor_visible = true;
    int top = 0;  // scroll region, rows top..bottom
    int bottom = 24;
    // The wrap state is not saved. A restore with no save before it goes to the top left corner
    // with both modes off.
    struct Saved {
        int row = 0, column = 0;
        bool reverse = false, dec = false;
    } saved;
    std::string title;
    std::string pending;  // a sequence not complete yet
    std::string utf8;     // a character not complete yet
};

// Starting from a new Terminal also drops a half-received sequence or character. The bottom of the
// scroll region must follow rows, because its default fits only 25.
inline void reset(Terminal& t, int rows) {
    t = Terminal{};
    t.rows = rows;
    t.bottom = rows - 1;
    t.cells.assign(static_cast<size_t>(rows), std::vector<Cell>(static_cast<size_t>(t.columns)));
}

namespace detail {

inline std::vector<Cell> blank_line(const Terminal& t) {
    return std::vector<Cell>(static_cast<size_t>(t.columns));
}

// Rows from..to move up and blanks come in at the bottom. With from 2 and to 5, erasing row 2
// brings old row 6 to index 5, and the insert at 5 pushes it back to 6, so rows outside the range
// stay put and the row count holds.
inline void scroll_up(Terminal& t, int from, int to, int count = 1) {
    for (int n = 0; n < count; ++n) {
        t.cells.erase(t.cells.begin() + from);
        t.cells.insert(t.cells.begin() + to, blank_line(t));
    }
}

inline void scroll_down(Terminal& t, int from, int to, int count = 1) {
    for (int n = 0; n < count; ++n) {
        // Row `to` goes first, so it is the one lost and the rows below it do not move.
        t.cells.erase(t.cells.begin() + to);
        t.cells.insert(t.cells.begin() + from, blank_line(t));
    }
}

// The column is kept. Only the bottom row of the region scrolls; a cursor below the region moves
// down to the last screen row and then stays there.
inline void line_feed(Terminal& t) {
    t.wrap_pending = false;
    if (t.row == t.bottom)
        scroll_up(t, t.top, t.bottom);
    else if (t.row < t.rows - 1)
        ++t.row;
}

// Characters without an entry print as themselves, so blanks and digits are unaffected by the set.
inline char32_t dec_glyph(char32_t ch) {
    switch (ch) {
        case U'l':
            return U'\u250c';
        case U'k':
            return U'\u2510';
        case U'm':
            return U'\u2514';
        case U'j':
            return U'\u2518';
        case U'q':
            return U'\u2500';
        case U'x':
            return U'\u2502';
        case U'n':
            return U'\u253c';
        case U't':
            return U'\u251c';
        case U'u':
            return U'\u2524';
        case U'v':
            return U'\u2534';
        case U'w':
            return U'\u252c';
        default:
            return ch;
    }
}

inline void print(Terminal& t, char32_t ch) {
    // The 80th character leaves the cursor in column 79; the 81st comes through here and lands in
    // column 0 of the next row, scrolling if need be. line_feed clears the flag.
    if (t.wrap_pending) {
        t.column = 0;
        line_feed(t);
    }
    if (t.dec) ch = dec_glyph(ch);
    t.cells[static_cast<size_t>(t.row)][static_cast<size_t>(t.column)] = Cell{ch, t.reverse};
    if (t.column == t.columns - 1)
        t.wrap_pending = true;
    else
        ++t.column;
}

// Both ends are included; nothing happens when from is past to.
inline void erase(Terminal& t, int row, int from, int to) {
    for (int c = from; c <= to; ++c)
        t.cells[static_cast<size_t>(row)][static_cast<size_t>(c)] = Cell{};
}

// The list starts with one 0, so n[0] exists even for empty parameters, and a left-out number
// reads as 0. A '?' is skipped: "?25" gives 25, and ";5" gives 0 and 5.
inline std::vector<int> numbers(const std::string& params) {
    std::vector<int> n{0};
    for (char c : params) {
        if (c >= '0' && c <= '9')
            n.back() = n.back() * 10 + (c - '0');
        else if (c == ';')
            n.push_back(0);
    }
    return n;
}

inline void csi(Terminal& t, const std::string& params, char letter) {
    std::vector<int> n = numbers(params);
    // For motions and counts, 0 or nothing means 1. ED, EL and SGR use n itself, where 0 has its
    // own meaning.
    int count = n[0] > 0 ? n[0] : 1;
    bool is_private = !params.empty() && params[0] == '?';
    t.wrap_pending = false;
    switch (letter) {
        case 'H':
        case 'f':
            // The host counts from 1: "5;10" goes to row 4, column 9. No numbers means the top
            // left corner, and values that are too large stop at the edge.
            t.row = std::min(std::max(count, 1), t.rows) - 1;
            t.column = std::min(std::max(n.size() > 1 && n[1] > 0 ? n[1] : 1, 1), t.columns) - 1;
            break;
        case 'A':
            t.row = std::max(t.row - count, 0);
            break;
        case 'B':
            t.row = std::min(t.row + count, t.rows - 1);
            break;
        case 'C':
            t.column = std::min(t.column + count, t.columns - 1);
            break;
        case 'D':
            t.column = std::max(t.column - count, 0);
            break;
        case 'J':
            // 0 erases from the cursor to the end, 1 from the start up to and including the
            // cursor, and other values the whole screen. The cursor does not move.
            if (n[0] == 0) {
                erase(t, t.row, t.column, t.columns - 1);
                for (int r = t.row + 1; r < t.rows; ++r) erase(t, r, 0, t.columns - 1);
            } else if (n[0] == 1) {
                for (int r = 0; r < t.row; ++r) erase(t, r, 0, t.columns - 1);
                erase(t, t.row, 0, t.column);
            } else {
                for (int r = 0; r < t.rows; ++r) erase(t, r, 0, t.columns - 1);
            }
            break;
        case 'K':
            if (n[0] == 0) erase(t, t.row, t.column, t.columns - 1);
            if (n[0] == 1) erase(t, t.row, 0, t.column);
            if (n[0] == 2) erase(t, t.row, 0, t.columns - 1);
            break;
        case 'L':
            // Ignored outside the scroll region. With the cursor on row 20 and bottom 23, a count
            // of 10 is cut to 4, which already blanks all the rows from the cursor to the bottom.
            if (t.row >= t.top && t.row <= t.bottom)
                scroll_down(t, t.row, t.bottom, std::min(count, t.bottom - t.row + 1));
            break;
        case 'M':
            if (t.row >= t.top && t.row <= t.bottom)
                scroll_up(t, t.row, t.bottom, std::min(count, t.bottom - t.row + 1));
            break;
        case 'P': {
            auto& line = t.cells[static_cast<size_t>(t.row)];
            // Each cell removed is matched by a blank at the end, so the line keeps its width,
            // which the indexing elsewhere relies on.
            for (int i = 0; i < count; ++i) {
                line.erase(line.begin() + t.column);
                line.push_back(Cell{});
            }
            break;
        }
        case '@': {
            auto& line = t.cells[static_cast<size_t>(t.row)];
            // The mirror of DCH: cells pushed past the last column are lost and the width stays.
            for (int i = 0; i < count; ++i) {
                line.insert(line.begin() + t.column, Cell{});
                line.pop_back();
            }
            break;
        }
        case 'm':
            // Taken in order, so "0;7" ends with reverse on. An empty list is a single 0 and turns
            // it off.
            for (int v : n) {
                if (v == 0 || v == 27) t.reverse = false;
                if (v == 7) t.reverse = true;
            }
            break;
        case 'r':
            // "1;24" gives rows 0 to 23 and leaves the 25th out of scrolling. Without numbers the
            // region is the whole screen. The cursor goes home either way.
            t.top = std::max(n[0], 1) - 1;
            t.bottom = (n.size() > 1 && n[1] > 0 ? std::min(n[1], t.rows) : t.rows) - 1;
            t.row = 0;
            t.column = 0;
            break;
        case 'h':
        case 'l':
            if (is_private && n[0] == 25) t.cursor_visible = letter == 'h';
            break;
        default:
            break;  // title stack and the rest
    }
}

// One whole sequence, ESC first.
inline void sequence(Terminal& t, const std::string& s) {
    // Needs a sequence that complete has accepted, which guarantees s[1], and s[2] after '('.
    // Kinds not handled here are dropped.
    char kind = s[1];
    if (kind == '[') {
        // The parameters lie between "ESC [" and the final letter: "ESC [5;10H" has 7 characters,
        // and the 4 from index 2 are "5;10".
        csi(t, s.substr(2, s.size() - 3), s.back());
    } else if (kind == ']') {
        // Only string number 2 sets the title; its text runs from the semicolon up to the closing
        // BEL.
        size_t semicolon = s.find(';');
        if (semicolon != std::string::npos && s.substr(2, semicolon - 2) == "2")
            t.title = s.substr(semicolon + 1, s.size() - semicolon - 2);
    } else if (kind == '(') {
        t.dec = s[2] == '0';
    } else if (kind == '7') {
        t.saved = Terminal::Saved{t.row, t.column, t.reverse, t.dec};
    } else if (kind == '8') {
        t.row = t.saved.row;
        t.column = t.saved.column;
        t.reverse = t.saved.reverse;
        t.dec = t.saved.dec;
        t.wrap_pending = false;
    } else if (kind == 'M') {
        // ESC M is the reverse of a line feed: on the top row of the region it scrolls down,
        // elsewhere it moves up as far as row 0.
        t.wrap_pending = false;
        if (t.row == t.top)
            scroll_down(t, t.top, t.bottom);
        else if (t.row > 0)
            --t.row;
    }
}

// Whether the sequence so far is complete.
inline bool complete(const std::string& s) {
    if (s.size() < 2) return false;
    char kind = s[1];
    // The length test is needed because '[' itself lies in the range of final letters; without it
    // "ESC [" would count as complete.
    if (kind == '[') return s.size() > 2 && s.back() >= 0x40 && s.back() <= 0x7E;
    if (kind == ']') return s.back() == '\a';
    if (kind == '(') return s.size() == 3;
    return true;
}

inline void byte(Terminal& t, unsigned char b) {
    // An open sequence takes every byte first, so control characters and the BEL that ends a title
    // do not act on the screen.
    if (!t.pending.empty()) {
        t.pending.push_back(static_cast<char>(b));
        if (complete(t.pending)) {
            std::string s;
            // pending is emptied here, so the next byte starts afresh.
            s.swap(t.pending);
            sequence(t, s);
        }
        return;
    }
    if (!t.utf8.empty() || b >= 0x80) {
        t.utf8.push_back(static_cast<char>(b));
        auto first = static_cast<unsigned char>(t.utf8[0]);
        // The first byte tells the length, and the mask below keeps its data bits. E2 94 80 wants
        // 3: E2 & 0F is 2, then 14 and 00 are shifted in by six bits each, giving U+2500.
        size_t want = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        if (t.utf8.size() < want) return;
        char32_t ch = want == 1 ? first : first & (0x3F >> (want - 1));
        for (size_t i = 1; i < want; ++i)
            ch = (ch << 6) | (static_cast<unsigned char>(t.utf8[i]) & 0x3F);
        t.utf8.clear();
        print(t, ch);
        return;
    }
    switch (b) {
        case 27:
            t.pending = "\x1b";
            break;
        case '\r':
            t.column = 0;
            t.wrap_pending = false;
            break;
        case '\n':
            line_feed(t);
            break;
        case '\b':
            // Moves without erasing and stops at column 0.
            if (t.column > 0) --t.column;
            t.wrap_pending = false;
            break;
        case '\a':
            break;
        default:
            if (b >= 0x20 && b < 0x7F) print(t, b);
            break;
    }
}

}  // namespace detail

// State stays in t between calls, so output may be fed in pieces cut anywhere, even inside a
// sequence or a character.
inline void feed(Terminal& t, const std::string& bytes) {
    for (char c : bytes) detail::byte(t, static_cast<unsigned char>(c));
}

// A row's text, 80 characters (each cell's character in UTF-8).
inline std::string row_text(const Terminal& t, int row) {
    // Line-drawing characters take three bytes each (U+2500 becomes E2 94 80), so an index into
    // the text is a column only while the row is plain ASCII.
    std::string text;
    for (const Cell& cell : t.cells[static_cast<size_t>(row)]) {
        char32_t ch = cell.ch;
        if (ch < 0x80) {
            text.push_back(static_cast<char>(ch));
        } else if (ch < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (ch >> 6)));
            text.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xE0 | (ch >> 12)));
            text.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
        }
    }
    return text;
}

}  // namespace ansi_terminal
