// The H19 screen model: decoder and operations.
#include "platform/console_model.h"

#include <algorithm>

namespace platform::detail {

namespace {

constexpr uint8_t kEsc = 27;
constexpr ConsoleCell kBlank{' ', false, false};
constexpr int kWorkRows = kLastWorkRow + 1;
// The terminal addresses rows and columns with a bias of 32 (a blank).
constexpr int kAddressBias = 32;
// Ceiling for a CSI parameter while its digits come in: 9999 * 10 + 9 still fits an int, so a long
// run of digits cannot overflow. Cursor positions are clamped to the screen afterwards.
constexpr int kMaxCsiNumber = 9999;

H19Op make_op(H19OpKind kind, int a = 0, int b = 0) {
    return H19Op{kind, a, b, nullptr, 0};
}

// Both ends are inclusive and a range with to < from does nothing. blank_rows works the same way,
// which erase_from_start relies on when the cursor is on row 0.
void blank_cells(ConsoleScreen& s, int row, int from, int to) {
    for (int c = from; c <= to; ++c) s.cells[row][c] = kBlank;
}

void blank_row(ConsoleScreen& s, int row) {
    blank_cells(s, row, 0, kLastColumn);
}

void blank_rows(ConsoleScreen& s, int from, int to) {
    for (int r = from; r <= to; ++r) blank_row(s, r);
}

// Work area rows from..23 move up one; row 23 becomes blank.
void scroll_up_from(ConsoleScreen& s, int from) {
    // The cells are copied as one run across row boundaries, which needs the rows to lie back to
    // back. The end, row 24, is exclusive, so the 25th line is not touched. With from = 23 the
    // range is empty and the row is merely blanked.
    std::copy(&s.cells[from + 1][0], &s.cells[kWorkRows][0], &s.cells[from][0]);
    blank_row(s, kLastWorkRow);
}

// Work area rows from..22 move down one; row `from` becomes blank.
void scroll_down_from(ConsoleScreen& s, int from) {
    // Copied from the end backwards because the ranges overlap and the destination lies higher: a
    // forward copy would overwrite rows before they had been moved.
    std::copy_backward(&s.cells[from][0], &s.cells[kLastWorkRow][0], &s.cells[kWorkRows][0]);
    blank_row(s, from);
}

// The H19 refuses an address it cannot show and keeps that coordinate. The
// remote addresses as if the 25th line were off: that line is the program's.
H19Op address(const ConsoleModel& m, int row, int column) {
    const ConsoleScreen& s = m.screen;
    // Row 24 can be addressed by the program alone, and only while the line is enabled. ESC Y 8 *
    // gives row 56 - 32 = 24 and column 42 - 32 = 10; from the remote the row is refused and the
    // cursor goes to column 10 of its current row.
    int max_row = s.line25_enabled && !m.remote ? kStatusRow : kLastWorkRow;
    bool row_ok = row >= 0 && row <= max_row;
    bool column_ok = column >= 0 && column <= kLastColumn;
    return make_op(H19OpKind::cursor_address, row_ok ? row : s.cursor_row,
                   column_ok ? column : s.cursor_column);
}

// Handles the byte after ESC. Going back to ground first makes the one-letter sequences complete
// by default; only the cases that wait for more bytes set another state. An unknown letter is
// swallowed together with its ESC.
H19Op escape_op(ConsoleModel& m, uint8_t c) {
    using K = H19OpKind;
    m.decoder.state = H19ParseState::ground;
    switch (c) {
        case 'Y':
            m.decoder.state = H19ParseState::address_row;
            return make_op(K::none);
        case 'x':
        case 'y':
            m.decoder.pending = c;
            m.decoder.state = H19ParseState::mode;
            return make_op(K::none);
        case 'm':
            m.decoder.state = H19ParseState::color_fg;
            return make_op(K::none);
        case '[':
            m.decoder.state = H19ParseState::csi;
            m.decoder.csi[0] = static_cast<char>(kEsc);
            m.decoder.csi[1] = '[';
            m.decoder.csi_size = 2;
            m.decoder.csi_overflow = false;
            return make_op(K::none);
        case kEsc:
            m.decoder.state = H19ParseState::escape;
            return make_op(K::none);
        case 'E':
            return make_op(K::clear);
        case 'K':
            return make_op(K::erase_eol);
        case 'J':
            return make_op(K::erase_eop);
        case 'b':
            return make_op(K::erase_bop);
        case 'l':
            return make_op(K::erase_line);
        case 'o':
            return make_op(K::erase_sol);
        case 'A':
            return make_op(K::cursor_up);
        case 'B':
            return make_op(K::cursor_down);
        case 'C':
            return make_op(K::cursor_right);
        case 'D':
            return make_op(K::cursor_left);
        case 'H':
            return make_op(K::home);
        case 'I':
            return make_op(K::reverse_index);
        case 'L':
            return make_op(K::insert_line);
        case 'M':
            return make_op(K::delete_line);
        case 'N':
            return make_op(K::delete_char);
        case '@':
            return make_op(K::insert_on);
        case 'O':
            return make_op(K::insert_off);
        case 'j':
            return make_op(K::save_cursor);
        case 'k':
            return make_op(K::restore_cursor);
        case 'p':
            return make_op(K::reverse_on);
        case 'q':
            return make_op(K::reverse_off);
        case 'F':
            return make_op(K::graphics_on);
        case 'G':
            return make_op(K::graphics_off);
        case 'v':
            return make_op(K::wrap_on);
        case 'w':
            return make_op(K::wrap_off);
        case 'z':
            return make_op(K::reset, m.remote ? 1 : 0);
        case 'n':
            return make_op(K::report_cursor);
        default:
            return make_op(K::none);  // ESC < and unknown letters
    }
}

// A complete CSI sequence: the subset a remote's full-screen program needs.
H19Op csi_op(const ConsoleModel& m) {
    using K = H19OpKind;
    // After an overflow the last stored byte need not be the final byte, so the buffer cannot be
    // interpreted.
    if (m.decoder.csi_overflow) return make_op(K::none);
    const ConsoleScreen& s = m.screen;
    char final_byte = m.decoder.csi[m.decoder.csi_size - 1];
    int params[2] = {0, 0};
    int count = 0;
    for (size_t i = 2; i + 1 < m.decoder.csi_size; ++i) {
        char ch = m.decoder.csi[i];
        if (ch >= '0' && ch <= '9') {
            // A missing parameter stays 0, and those after the second are skipped. In ESC [5;12H
            // the 5 goes to params[0], the semicolon advances count, then 1 and 1 * 10 + 2 = 12 go
            // to params[1].
            if (count < 2) params[count] = std::min(params[count] * 10 + (ch - '0'), kMaxCsiNumber);
        } else if (ch == ';') {
            ++count;
        } else {
            return make_op(K::none);  // private markers and intermediates
        }
    }
    // Counts and positions treat 0 as missing and use 1. The erase commands read params[0] itself,
    // since 0 is a choice of its own there.
    int n = params[0] > 0 ? params[0] : 1;
    int row = std::min(s.cursor_row, kLastWorkRow);
    switch (final_byte) {
        case 'm':
            return H19Op{K::csi_sgr, 0, 0, m.decoder.csi, m.decoder.csi_size};
        case 'H':
        case 'f': {
            // Unlike ESC Y, a position off the screen is pulled in, not refused: ESC [99;5H
            // becomes row 24 - 1 = 23 and column 5 - 1 = 4. The 25th line cannot be reached this
            // way.
            int r = std::clamp(n, 1, kWorkRows) - 1;
            int c = std::clamp(params[1] > 0 ? params[1] : 1, 1, ConsoleScreen::kColumns) - 1;
            return make_op(K::csi_cursor, r, c);
        }
        case 'A':
            return make_op(K::csi_cursor, std::max(row - n, 0), s.cursor_column);
        case 'B':
            return make_op(K::csi_cursor, std::min(row + n, kLastWorkRow), s.cursor_column);
        case 'C':
            return make_op(K::csi_cursor, row, std::min(s.cursor_column + n, kLastColumn));
        case 'D':
            return make_op(K::csi_cursor, row, std::max(s.cursor_column - n, 0));
        case 'J':
            return params[0] <= 2 ? make_op(K::csi_erase_display, params[0]) : make_op(K::none);
        case 'K':
            return params[0] <= 2 ? make_op(K::csi_erase_line, params[0]) : make_op(K::none);
        default:
            return make_op(K::none);
    }
}

// Writes at the cursor with the current attributes, then advances. In column 79 without wrap the
// cursor stays, so further characters overwrite that cell. With wrap, row 23 scrolls the work
// area, while on the 25th line the cursor returns to column 0 of the same row.
void put_printable(ConsoleScreen& s, uint8_t ch) {
    int r = s.cursor_row;
    int c = s.cursor_column;
    // Opens a gap at the cursor and drops the row's last cell. In column 79 the source range is
    // empty and nothing moves.
    if (s.insert_mode)
        std::copy_backward(&s.cells[r][c], &s.cells[r][kLastColumn], &s.cells[r][kLastColumn + 1]);
    s.cells[r][c] = ConsoleCell{ch, s.reverse, s.graphics};
    if (c < kLastColumn) {
        s.cursor_column = c + 1;
    } else if (s.wrap) {
        // The H19 wraps at once, not at the next character.
        s.cursor_column = 0;
        if (r == kLastWorkRow)
            scroll_up_from(s, 0);
        else if (r < kLastWorkRow)
            ++s.cursor_row;
    }
}

void erase_to_end(ConsoleScreen& s) {
    blank_cells(s, s.cursor_row, s.cursor_column, kLastColumn);
    if (s.cursor_row < kStatusRow) blank_rows(s, s.cursor_row + 1, kLastWorkRow);
}

void erase_from_start(ConsoleScreen& s) {
    if (s.cursor_row < kStatusRow) blank_rows(s, 0, s.cursor_row - 1);
    blank_cells(s, s.cursor_row, 0, s.cursor_column);
}

void set_mode(ConsoleScreen& s, int mode, bool on) {
    if (mode == '1') {
        s.line25_enabled = on;
        // Switching the line off discards its text, so enabling it again shows a blank row.
        if (!on) blank_row(s, kStatusRow);
    } else if (mode == '5') {
        // The sense is inverted: ESC x 5 hides the cursor and ESC y 5 shows it.
        s.cursor_visible = !on;
    }
    // '4' (block cursor), '@' (the start-up reset) and the rest: nothing to model.
}

// The remote's reset: everything but the 25th line, which stays as the
// program drew and enabled it.
void reset_work_area(ConsoleModel& m) {
    ConsoleScreen& s = m.screen;
    ConsoleCell status[ConsoleScreen::kColumns];
    std::copy(&s.cells[kStatusRow][0], &s.cells[kStatusRow][kLastColumn + 1], status);
    bool line25 = s.line25_enabled;
    // The program's place in its own sequences is not the remote's to reset.
    H19Decoder parked = m.parked;
    // m.decoder needs no saving: it is the remote's, since the reset came from its byte, and it is
    // back in ground after the finished sequence. The saved cursor is cleared too, whichever
    // writer stored it.
    model_reset(m);
    std::copy(status, status + ConsoleScreen::kColumns, &s.cells[kStatusRow][0]);
    s.line25_enabled = line25;
    m.parked = parked;
    // model_reset has made the program the writer, so both flags must be put back together. With
    // remote alone set, the next byte would swap the decoders and the remote's bytes would
    // continue the program's parked sequence.
    m.decoder_remote = true;
    m.remote = true;
}

void reset_decoder(H19Decoder& d) {
    d.state = H19ParseState::ground;
    d.pending = 0;
    d.csi_size = 0;
    d.csi_overflow = false;
}

}  // namespace

void model_reset(ConsoleModel& m) {
    ConsoleScreen& s = m.screen;
    blank_rows(s, 0, kStatusRow);
    s.cursor_row = 0;
    s.cursor_column = 0;
    s.cursor_visible = true;
    s.reverse = false;
    s.graphics = false;
    s.line25_enabled = false;
    // Wrap on: the h19 terminfo entry promises automatic margins.
    s.wrap = true;
    s.insert_mode = false;
    s.foreground = 7;
    s.background = 0;
    reset_decoder(m.decoder);
    reset_decoder(m.parked);
    m.decoder_remote = false;
    m.saved_row = 0;
    m.saved_column = 0;
    m.remote = false;
}

H19Op model_decode(ConsoleModel& m, uint8_t byte) {
    using K = H19OpKind;
    // The decoders change places only when the first byte of the other writer arrives. If the
    // remote stops after ESC [3 and the program then writes text, the remote's csi state waits in
    // m.parked and resumes with its next byte.
    if (m.remote != m.decoder_remote) {
        std::swap(m.decoder, m.parked);
        m.decoder_remote = m.remote;
    }
    uint8_t c = byte & 0x7F;
    switch (m.decoder.state) {
        case H19ParseState::ground:
            if (c >= 0x20) return c == 0x7F ? make_op(K::none) : make_op(K::print, c);
            switch (c) {
                case 7:
                    return make_op(K::bell);
                case 8:
                    return make_op(K::backspace);
                case 9:
                    return make_op(K::tab);
                case 10:
                    return make_op(K::line_feed);
                case 13:
                    return make_op(K::carriage_return);
                case kEsc:
                    m.decoder.state = H19ParseState::escape;
                    return make_op(K::none);
                default:
                    return make_op(K::none);
            }
        case H19ParseState::escape:
            return escape_op(m, c);
        case H19ParseState::address_row:
            m.decoder.pending = c;
            m.decoder.state = H19ParseState::address_col;
            return make_op(K::none);
        case H19ParseState::address_col:
            m.decoder.state = H19ParseState::ground;
            return address(m, m.decoder.pending - kAddressBias, c - kAddressBias);
        case H19ParseState::mode:
            m.decoder.state = H19ParseState::ground;
            // The remote's switch of the 25th line is swallowed here, before it becomes an
            // operation, so neither the model nor a caller looking at the operations gets to see
            // it.
            if (m.remote && c == '1') return make_op(K::none);
            return make_op(m.decoder.pending == 'x' ? K::set_mode : K::reset_mode, c);
        case H19ParseState::color_fg:
            // Ground is set first, so a byte other than 0 to 7 drops the sequence and is itself
            // lost. For ESC m 2 4 the 2 waits in pending and the 4 completes colors with a = 2, b
            // = 4.
            m.decoder.state = H19ParseState::ground;
            if (c < '0' || c > '7') return make_op(K::none);
            m.decoder.pending = static_cast<uint8_t>(c - '0');
            m.decoder.state = H19ParseState::color_bg;
            return make_op(K::none);
        case H19ParseState::color_bg:
            m.decoder.state = H19ParseState::ground;
            if (c < '0' || c > '7') return make_op(K::none);
            return make_op(K::colors, m.decoder.pending, c - '0');
        case H19ParseState::csi:
            if (c < 0x20) {
                // A control byte breaks the sequence off and acts by itself.
                m.decoder.state = H19ParseState::ground;
                // The state is ground by now, so this recurses once at most. An ESC starts a new
                // sequence; after a line feed, the rest of the broken sequence is printed as text.
                return model_decode(m, c);
            }
            // A full buffer keeps its first 40 bytes, but reading goes on to the final byte;
            // giving up sooner would print the rest of the sequence on the screen.
            if (m.decoder.csi_size < sizeof(m.decoder.csi))
                m.decoder.csi[m.decoder.csi_size++] = static_cast<char>(c);
            else
                m.decoder.csi_overflow = true;
            if (c < 0x40 || c > 0x7E) return make_op(K::none);
            m.decoder.state = H19ParseState::ground;
            if (m.decoder.csi_overflow) return make_op(K::none);
            return csi_op(m);
    }
    return make_op(K::none);
}

// Operands are taken as they are, because model_decode has already checked or clamped them. An
// operation built elsewhere must keep the row within 0 to 24 and the column within 0 to 79. r and
// c are references, so the cases move the model's cursor in place.
void model_apply(ConsoleModel& m, const H19Op& op) {
    using K = H19OpKind;
    ConsoleScreen& s = m.screen;
    int& r = s.cursor_row;
    int& c = s.cursor_column;
    switch (op.kind) {
        case K::none:
        case K::bell:
        case K::report_cursor:
        case K::csi_sgr:
            break;
        case K::print:
            put_printable(s, static_cast<uint8_t>(op.a));
            break;
        case K::backspace:
            if (c > 0) --c;
            break;
        case K::tab:
            // The next multiple of 8, stopped at the last column: 5 goes to 8, 8 to 16, and 75 to
            // 80, cut to 79.
            c = std::min(kLastColumn, (c / 8 + 1) * 8);
            break;
        case K::line_feed:
            // On row 24 neither branch applies, so a line feed there does nothing.
            if (r < kLastWorkRow)
                ++r;
            else if (r == kLastWorkRow)
                scroll_up_from(s, 0);
            break;
        case K::carriage_return:
            c = 0;
            break;
        case K::cursor_address:
        case K::csi_cursor:
            r = op.a;
            c = op.b;
            break;
        case K::clear:
            if (r == kStatusRow) {
                blank_row(s, kStatusRow);
            } else {
                blank_rows(s, 0, kLastWorkRow);
                r = 0;
                c = 0;
            }
            break;
        case K::erase_eol:
            blank_cells(s, r, c, kLastColumn);
            break;
        case K::erase_eop:
            erase_to_end(s);
            break;
        case K::erase_bop:
            erase_from_start(s);
            break;
        case K::erase_line:
            blank_row(s, r);
            break;
        case K::erase_sol:
            blank_cells(s, r, 0, c);
            break;
        case K::cursor_up:
            // The 25th line is closed to relative moves: up does not leave it, and cursor_down
            // stops at row 23 without entering it.
            if (r > 0 && r < kStatusRow) --r;
            break;
        case K::cursor_down:
            if (r < kLastWorkRow) ++r;
            break;
        case K::cursor_right:
            if (c < kLastColumn) ++c;
            break;
        case K::cursor_left:
            if (c > 0) --c;
            break;
        case K::home:
            r = 0;
            c = 0;
            break;
        case K::reverse_index:
            if (r == 0)
                scroll_down_from(s, 0);
            else if (r < kStatusRow)
                --r;
            break;
        case K::insert_line:
        case K::delete_line:
            if (r == kStatusRow)
                blank_row(s, kStatusRow);
            else if (op.kind == K::insert_line)
                scroll_down_from(s, r);
            else
                scroll_up_from(s, r);
            c = 0;
            break;
        case K::delete_char:
            // Closes the gap from the right. In column 79 the source range is empty, and blanking
            // the last cell does the deleting.
            std::copy(&s.cells[r][c + 1], &s.cells[r][kLastColumn + 1], &s.cells[r][c]);
            s.cells[r][kLastColumn] = kBlank;
            break;
        case K::insert_on:
            s.insert_mode = true;
            break;
        case K::insert_off:
            s.insert_mode = false;
            break;
        case K::save_cursor:
            m.saved_row = r;
            m.saved_column = c;
            break;
        case K::restore_cursor:
            r = m.saved_row;
            c = m.saved_column;
            break;
        case K::reverse_on:
            s.reverse = true;
            break;
        case K::reverse_off:
            s.reverse = false;
            break;
        case K::graphics_on:
            s.graphics = true;
            break;
        case K::graphics_off:
            s.graphics = false;
            break;
        case K::set_mode:
            set_mode(s, op.a, true);
            break;
        case K::reset_mode:
            set_mode(s, op.a, false);
            break;
        case K::wrap_on:
            s.wrap = true;
            break;
        case K::wrap_off:
            s.wrap = false;
            break;
        case K::reset:
            if (op.a == 1)
                reset_work_area(m);
            else
                model_reset(m);
            break;
        case K::colors:
            s.foreground = static_cast<uint8_t>(op.a);
            s.background = static_cast<uint8_t>(op.b);
            break;
        case K::csi_erase_display:
            if (op.a == 0)
                erase_to_end(s);
            else if (op.a == 1)
                erase_from_start(s);
            else
                blank_rows(s, 0, kLastWorkRow);
            break;
        case K::csi_erase_line:
            if (op.a == 0)
                blank_cells(s, r, c, kLastColumn);
            else if (op.a == 1)
                blank_cells(s, r, 0, c);
            else
                blank_row(s, r);
            break;
    }
}

// Returns the operation after applying it, so the caller can still act on kinds such as bell or
// report_cursor that leave the screen as it is. A caller that needs the state before the change
// calls model_decode and model_apply itself.
H19Op model_feed(ConsoleModel& model, uint8_t byte) {
    H19Op op = model_decode(model, byte);
    if (op.kind != H19OpKind::none) model_apply(model, op);
    return op;
}

}  // namespace platform::detail
