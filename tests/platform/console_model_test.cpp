// The H19 model as the program and a remote see it: every sequence's effect
// on cells and cursor, wrapping, scrolling and the 25th line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"

namespace {

using platform::ConsoleProfile;
using platform::ConsoleScreen;

void open_memory() {
    std::string error;
    ASSERT_TRUE(platform::console_open(ConsoleProfile::memory, -1, -1, &error)) << error;
}

// Taking a std::string keeps the terminating zero of a literal out of the loop. The cast keeps
// bytes from 80h up in the range 128 to 255.
void feed(const std::string& bytes) {
    for (char ch : bytes) platform::console_out(static_cast<uint8_t>(ch));
}

// Leading blanks stay, so an expected text also fixes the column where it begins. A blank row
// gives an empty string.
std::string trimmed(int row) {
    std::string text = platform::console_row_text(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// ESC Y with a row and a column counted from 0.
std::string at(int row, int column) {
    // The range is not checked, which lets the cases send bad addresses: row 30 goes out as '>'
    // (62).
    return std::string{'\x1b', 'Y', static_cast<char>(row + 32), static_cast<char>(column + 32)};
}

struct RowText {
    int row;
    std::string text;  // without trailing blanks
};

// Rows that are not listed are not compared, and an empty list checks the cursor alone.
struct SequenceCase {
    const char* name;
    std::string input;
    int cursor_row;
    int cursor_column;
    std::vector<RowText> rows;
};

// Rows 0-3 hold "0000", "1111"... and the 25th line "status" before each case.
const std::string kPrelude =
    "\x1bx1" + at(0, 0) + "0000\r\n1111\r\n2222\r\n3333" + at(24, 0) + "status" + at(0, 0);

// The prelude leaves the cursor at 0, 0, where cases without an address start. Row and column of
// an address are judged apart: after 2, 1 the address 30, 7 leaves the cursor at 2, 7. Erasing
// from the start takes in the cursor's own cell, so at row 2, column 1 "2222" becomes two blanks
// and "22". CSI moves without a position add up: down 10 and up 3 give row 7, right 4 and left 2
// give column 2. Bytes with bit 7 set act as their lower halves, C1h as 'A' and A5h as '%'.
const std::vector<SequenceCase> kSequences = {
    {"address", at(5, 10) + "x", 5, 11, {{5, std::string(10, ' ') + "x"}}},
    {"address row 24 with the 25th line on", at(24, 3), 24, 3, {}},
    {"address out of range row keeps the row", at(2, 1) + at(30, 7), 2, 7, {}},
    {"address out of range column keeps the column",
     at(2, 1) + "\x1bY"
                "\"\x7f",
     2,
     1,
     {}},
    {"print", "AB", 0, 2, {{0, "AB00"}}},
    {"erase to end of line", at(1, 2) + "\x1bK", 1, 2, {{1, "11"}, {2, "2222"}}},
    {"erase to end of page",
     at(1, 2) + "\x1bJ",
     1,
     2,
     {{0, "0000"}, {1, "11"}, {2, ""}, {3, ""}, {24, "status"}}},
    {"erase from start of page",
     at(2, 1) + "\x1b"
                "b",
     2,
     1,
     {{0, ""}, {1, ""}, {2, "  22"}, {3, "3333"}, {24, "status"}}},
    {"erase line", at(1, 2) + "\x1bl", 1, 2, {{0, "0000"}, {1, ""}, {2, "2222"}}},
    {"erase start of line", at(1, 2) + "\x1bo", 1, 2, {{1, "   1"}}},
    {"cursor up stops at row 0",
     "\x1b"
     "A",
     0,
     0,
     {}},
    {"cursor up",
     at(3, 3) + "\x1b"
                "A",
     2,
     3,
     {}},
    {"cursor down stops at row 23",
     at(23, 3) + "\x1b"
                 "B",
     23,
     3,
     {}},
    {"cursor right stops at 79",
     at(0, 79) + "\x1b"
                 "C",
     0,
     79,
     {}},
    {"cursor left stops at 0",
     "\x1b"
     "D",
     0,
     0,
     {}},
    {"cursor left",
     at(0, 5) + "\x1b"
                "D",
     0,
     4,
     {}},
    {"home", at(7, 7) + "\x1bH", 0, 0, {}},
    {"reverse index at row 0 scrolls down",
     "\x1bI",
     0,
     0,
     {{0, ""}, {1, "0000"}, {4, "3333"}, {24, "status"}}},
    {"reverse index moves up", at(2, 2) + "\x1bI", 1, 2, {{0, "0000"}}},
    {"insert line",
     at(1, 3) + "\x1bL",
     1,
     0,
     {{0, "0000"}, {1, ""}, {2, "1111"}, {4, "3333"}, {24, "status"}}},
    {"delete line",
     at(1, 3) + "\x1bM",
     1,
     0,
     {{0, "0000"}, {1, "2222"}, {2, "3333"}, {3, ""}, {24, "status"}}},
    {"delete character", at(0, 1) + "\x1bN", 0, 1, {{0, "000"}}},
    {"insert mode", at(0, 1) + "\x1b@xy\x1bOz", 0, 4, {{0, "0xyz00"}}},
    {"save and restore cursor", at(3, 9) + "\x1bj" + at(10, 2) + "\x1bk", 3, 9, {}},
    {"backspace stops at column 0", "\b\b", 0, 0, {}},
    {"backspace", at(0, 3) + "\b", 0, 2, {}},
    {"tab", at(0, 3) + "\t", 0, 8, {}},
    {"tab stops at column 79", at(0, 77) + "\t\t", 0, 79, {}},
    {"carriage return", at(2, 3) + "\r", 2, 0, {}},
    {"line feed keeps the column", at(2, 3) + "\n", 3, 3, {}},
    {"line feed on the 25th line does nothing", at(24, 3) + "\n", 24, 3, {{24, "status"}}},
    {"other control bytes are ignored", "\x01\x02\x0e\x0f\x1f\x7f", 0, 0, {{0, "0000"}}},
    {"clear at home clears the work area only",
     "\x1b"
     "E",
     0,
     0,
     {{0, ""}, {3, ""}, {24, "status"}}},
    {"clear on row 24 clears the 25th line only",
     at(24, 2) + "\x1b"
                 "E",
     24,
     2,
     {{0, "0000"}, {3, "3333"}, {24, ""}}},
    {"disabling the 25th line blanks it", "\x1by1", 0, 0, {{24, ""}, {0, "0000"}}},
    {"start-up reset mode @ is ignored", "\x1by@", 0, 0, {{0, "0000"}, {24, "status"}}},
    {"unknown escape letter is swallowed",
     "\x1b"
     "ZA\x1b<B",
     0,
     2,
     {{0, "AB00"}}},
    {"csi cursor position", "\x1b[3;5H", 2, 4, {}},
    {"csi cursor position stays in the work area", "\x1b[40;200H", 23, 79, {}},
    {"csi cursor up, down, right, left", "\x1b[10B\x1b[3A\x1b[4C\x1b[2D", 7, 2, {}},
    {"csi erase line",
     at(1, 2) + "\x1b[K" + at(2, 2) + "\x1b[1K" + at(3, 2) + "\x1b[2K",
     3,
     2,
     {{1, "11"}, {2, "   2"}, {3, ""}}},
    {"csi erase display keeps the 25th line", "\x1b[2J", 0, 0, {{0, ""}, {3, ""}, {24, "status"}}},
    {"csi private sequence dropped", "\x1b[?25l\x1b[4hA", 0, 1, {{0, "A000"}}},
    {"csi broken by a control byte", "\x1b[3\rA", 0, 1, {{0, "A000"}}},
    {"bit 7 is ignored", "\xc1\x9bY\xa5\xa5", 5, 5, {{0, "A000"}}},
    {"reset", "\x1bz", 0, 0, {{0, ""}, {24, ""}}},
};

TEST(ConsoleModel, EverySequence) {
    for (const SequenceCase& c : kSequences) {
        SCOPED_TRACE(c.name);
        // Opened and filled again for each case, because the inputs change cells, modes and even
        // the state of the 25th line.
        open_memory();
        feed(kPrelude);
        feed(c.input);
        const ConsoleScreen& s = platform::console_screen();
        EXPECT_EQ(s.cursor_row, c.cursor_row);
        EXPECT_EQ(s.cursor_column, c.cursor_column);
        for (const RowText& r : c.rows) EXPECT_EQ(trimmed(r.row), r.text) << "row " << r.row;
    }
}

TEST(ConsoleModel, AddressingRow24NeedsThe25thLine) {
    open_memory();
    // With the 25th line off, row 24 is refused but the column is still taken, so the cursor goes
    // from 3, 4 to 3, 6.
    feed(at(3, 4) + at(24, 6));
    EXPECT_EQ(platform::console_screen().cursor_row, 3);
    EXPECT_EQ(platform::console_screen().cursor_column, 6);
    feed("\x1bx1" + at(24, 6));
    EXPECT_EQ(platform::console_screen().cursor_row, 24);
}

void feed_remote(const std::string& bytes) {
    for (char ch : bytes) platform::console_out_remote(static_cast<uint8_t>(ch));
}

// The remote's bytes act as on an H19 whose 25th line is off, while the
// program has it on and keeps drawing there.
TEST(ConsoleModel, RemoteBytesLeaveThe25thLineToTheProgram) {
    struct Case {
        const char* name;
        std::string input;
        int cursor_row;
        int cursor_column;
    };
    // The cursor stands at 3, 4 before each input. Row 24 is refused to the remote even after it
    // sends ESC x1 itself, so addressing 24, 0 ends at 3, 0. In the status-line case ESC j saves
    // 3, 4, XY is printed on row 3 because of the refused row, and ESC k returns to 3, 4. Line
    // feeds on row 23 scroll the work area and leave the cursor there.
    const Case cases[] = {
        {"address row 24", at(24, 0), 3, 0},
        {"address row 24 and clear", at(24, 0) + "\x1b" + "E", 0, 0},
        {"disable the 25th line", "\x1by1", 3, 4},
        {"enable it again", "\x1by1\x1bx1" + at(24, 0), 3, 0},
        {"reset", "\x1bz", 0, 0},
        {"the status-line capability", "\x1bj\x1bx5\x1bY8 XY\x1bk\x1by5", 3, 4},
        {"erase below and above",
         "\x1bJ\x1b"
         "b\x1b[2J",
         3, 4},
        {"line feeds from the last row", at(23, 0) + "\n\n", 23, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_memory();
        feed("\x1bx1" + at(24, 0) + "legend" + at(3, 4));
        feed_remote(c.input);
        const ConsoleScreen& s = platform::console_screen();
        EXPECT_EQ(trimmed(24), "legend");
        // Has to hold even after the remote's ESC y1 and ESC z, which from the program would
        // switch the line off or clear it.
        EXPECT_TRUE(s.line25_enabled);
        EXPECT_EQ(s.cursor_row, c.cursor_row);
        EXPECT_EQ(s.cursor_column, c.cursor_column);
        // The program's own drawing on row 24 still works.
        feed(at(24, 10) + "clock");
        // "legend" fills columns 0 to 5 and "clock" begins at column 10, hence the four blanks.
        EXPECT_EQ(trimmed(24), "legend    clock");
    }
}

TEST(ConsoleModel, ModesAndAttributes) {
    open_memory();
    // A reference to the live screen: the checks below see each later feed through it without
    // asking again.
    const ConsoleScreen& s = platform::console_screen();
    EXPECT_TRUE(s.cursor_visible);
    feed("\x1bx5");
    EXPECT_FALSE(s.cursor_visible);
    feed("\x1by5\x1bx4");
    EXPECT_TRUE(s.cursor_visible);
    // Puts one letter into each of columns 0 to 4: b in reverse, d in graphics mode, and a, c and
    // e plain, so the checks also show that ESC q and ESC G end their modes.
    feed(
        "a\x1bpb\x1bqc\x1b"
        "Fd\x1bGe");
    EXPECT_FALSE(s.cells[0][0].reverse);
    EXPECT_TRUE(s.cells[0][1].reverse);
    EXPECT_FALSE(s.cells[0][2].reverse);
    EXPECT_TRUE(s.cells[0][3].graphics);
    // The cell keeps the H19 letter and a flag, not the drawn glyph; turning it into a line or
    // corner is left to the host side.
    EXPECT_EQ(s.cells[0][3].ch, 'd');
    EXPECT_FALSE(s.cells[0][4].graphics);
    feed("\x1bm35");
    EXPECT_EQ(s.foreground, 3);
    EXPECT_EQ(s.background, 5);
    feed("\x1bm9");  // not a colour digit: ignored
    EXPECT_EQ(s.foreground, 3);
    feed("\x1bx1");
    EXPECT_TRUE(s.line25_enabled);
    feed("\x1bw");
    EXPECT_FALSE(s.wrap);
    feed("\x1bv");
    EXPECT_TRUE(s.wrap);
}

TEST(ConsoleModel, WrapAtColumn79) {
    open_memory();
    const ConsoleScreen& s = platform::console_screen();
    feed("\x1bv" + at(5, 78) + "ab");
    EXPECT_EQ(s.cursor_row, 6);  // at once, not at the next character
    EXPECT_EQ(s.cursor_column, 0);
    EXPECT_EQ(s.cells[5][79].ch, 'b');
    // Without wrapping, x goes to column 78 and y to 79, where the cursor stays; z then overwrites
    // y. Row 6 must remain blank.
    feed("\x1bw" + at(5, 78) + "xyz");
    EXPECT_EQ(s.cursor_row, 5);
    EXPECT_EQ(s.cursor_column, 79);
    EXPECT_EQ(s.cells[5][78].ch, 'x');
    EXPECT_EQ(s.cells[5][79].ch, 'z');
    EXPECT_EQ(s.cells[6][0].ch, ' ');
}

TEST(ConsoleModel, WrapOnThe25thLineStaysOnIt) {
    open_memory();
    const ConsoleScreen& s = platform::console_screen();
    // X fills the last column and the wrap goes to column 0 of the same row, where Y is printed.
    // Moving to another row or scrolling would disturb "top" on row 0.
    feed("\x1bx1\x1bv" + at(0, 0) + "top" + at(24, 79) + "XY");
    EXPECT_EQ(s.cursor_row, 24);
    EXPECT_EQ(s.cursor_column, 1);
    EXPECT_EQ(s.cells[24][0].ch, 'Y');
    EXPECT_EQ(s.cells[24][79].ch, 'X');
    EXPECT_EQ(trimmed(0), "top");  // nothing scrolled
}

TEST(ConsoleModel, ScrollingKeepsThe25thLine) {
    open_memory();
    const ConsoleScreen& s = platform::console_screen();
    feed("\x1bx1" + at(24, 0) + "legend" + at(0, 0) + "first\r\n");
    // After "first" the cursor is on row 1. The first 22 lines bring it to row 23; the last one is
    // written there and its line feed scrolls once, which drops "first" and leaves row 23 blank.
    for (int i = 0; i < 23; ++i) feed("line\r\n");
    EXPECT_EQ(s.cursor_row, 23);
    EXPECT_EQ(trimmed(0), "line");
    EXPECT_EQ(trimmed(23), "");
    EXPECT_EQ(trimmed(24), "legend");
    // A wrap on row 23 scrolls as well.
    feed(at(23, 79) + "Z");
    EXPECT_EQ(s.cursor_row, 23);
    // The Z was written on row 23 and moved up with the scroll that its own wrap caused.
    EXPECT_EQ(trimmed(22), std::string(79, ' ') + "Z");
    EXPECT_EQ(trimmed(24), "legend");
}

TEST(ConsoleModel, FrameInGraphicsMode) {
    open_memory();
    // Each edge is 79 characters wide, 1 + 77 + 1, so it ends at column 78 and never touches the
    // column where wrapping happens. Graphics mode stays on across the ESC Y addresses, whose
    // bytes must be taken as positions and not be drawn.
    std::string frame =
        "\x1b"
        "F" +
        at(0, 0) + "f" + std::string(77, 'a') + "c";
    for (int row = 1; row <= 22; ++row) frame += at(row, 0) + "`" + at(row, 78) + "`";
    frame += at(23, 0) + "e" + std::string(77, 'a') + "d\x1bG";
    feed(frame);
    const ConsoleScreen& s = platform::console_screen();
    EXPECT_EQ(trimmed(0), "f" + std::string(77, 'a') + "c");
    EXPECT_EQ(trimmed(12), "`" + std::string(77, ' ') + "`");
    EXPECT_EQ(trimmed(23), "e" + std::string(77, 'a') + "d");
    // Both horizontal edges must carry the flag in each of their 79 cells; the letters alone would
    // look the same as plain text.
    for (int c = 0; c <= 78; ++c) {
        EXPECT_TRUE(s.cells[0][c].graphics);
        EXPECT_TRUE(s.cells[23][c].graphics);
    }
    EXPECT_FALSE(s.graphics);
}

TEST(ConsoleModel, EveryByteKeepsTheCursorOnTheScreen) {
    open_memory();
    const ConsoleScreen& s = platform::console_screen();
    // Each byte value alone, after ESC, and as both address bytes.
    for (int prefix = 0; prefix < 4; ++prefix) {
        for (int b = 0; b < 256; ++b) {
            // Prefix 0 sends the byte pair bare. The console is not reopened between rounds, so
            // modes and unfinished sequences carry over and the bytes meet many different states.
            if (prefix == 1) feed("\x1b");
            if (prefix == 2) feed("\x1bY");
            if (prefix == 3) feed("\x1b[");
            // Sent twice so that ESC Y gets both its row and its column; after the other prefixes
            // the second byte meets whatever state the first one left.
            platform::console_out(static_cast<uint8_t>(b));
            platform::console_out(static_cast<uint8_t>(b));
            ASSERT_GE(s.cursor_row, 0);
            ASSERT_LT(s.cursor_row, ConsoleScreen::kRows);
            ASSERT_GE(s.cursor_column, 0);
            ASSERT_LT(s.cursor_column, ConsoleScreen::kColumns);
        }
    }
    for (int r = 0; r < ConsoleScreen::kRows; ++r)
        for (int c = 0; c < ConsoleScreen::kColumns; ++c) {
            // After all these bytes a cell may hold printable characters from 20h to 7Eh and
            // nothing else: control bytes and DEL must not be stored.
            EXPECT_GE(s.cells[r][c].ch, 0x20);
            EXPECT_LT(s.cells[r][c].ch, 0x7F);
        }
    (void)platform::console_take_host_output();
}

}  // namespace
