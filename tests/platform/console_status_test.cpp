// The program's drawing on the 25th line leaves the remote's screen as the
// remote left it, on the model and on the host, in both profiles: a tick of
// the clock between two parts of what the remote sends changes nothing of
// it, and the host is sent only what changed on the 25th line.
#include "platform/console_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/console_host.h"
#include "platform/console_model.h"
#include "tests/support/console_oracle.h"

namespace {

using platform::ConsoleProfile;
using namespace console_oracle;

std::string at(int row, int column) {
    return std::string{'\x1b', 'Y', static_cast<char>(row + 32), static_cast<char>(column + 32)};
}

void out(const std::string& bytes) {
    for (char c : bytes) platform::console_out(static_cast<uint8_t>(c));
}

void remote(const std::string& bytes) {
    for (char c : bytes) platform::console_out_remote(static_cast<uint8_t>(c));
}

// The legend without its highlights, as the program draws it.
const std::string kLegend = "f0:AUTO f1:PRINT f2:FF f3:send f4:RESUME f5:save";

// The clock as the program draws it: "%3d:%02d".
std::string clock_text(int seconds) {
    std::string minutes = std::to_string(seconds / 60);
    std::string text = std::string(3 - minutes.size(), ' ') + minutes + ":";
    return text + static_cast<char>('0' + seconds % 60 / 10) +
           static_cast<char>('0' + seconds % 10);
}

// The program's clock tick as it draws it with raw display: the cursor
// asked for, the clock drawn at row 24, column 74, the cursor put back.
void tick(int seconds, bool on_line = true) {
    platform::console_status_begin();
    out("\x1bn");
    std::string answer;
    for (int i = 0; i < 4; ++i)
        answer.push_back(static_cast<char>(platform::dos_direct_console_input()));
    ASSERT_EQ(answer.substr(0, 2), "\x1bY");
    out(at(24, 74) + (on_line ? "\x1bp" : "\x1bq") + clock_text(seconds) + "\x1bq");
    out(at(answer[2] - 32, answer[3] - 32));
    platform::console_status_end();
    (void)platform::dos_direct_console_input();  // the 0 after the answer
}

// The legend, drawn as draw_status_line does.
void legend() {
    platform::console_status_begin();
    out("\x1bn");
    std::string answer;
    for (int i = 0; i < 4; ++i)
        answer.push_back(static_cast<char>(platform::dos_direct_console_input()));
    (void)platform::dos_direct_console_input();
    out("\x1bx5" + at(24, 0) + kLegend);
    tick(0);
    out(at(answer[2] - 32, answer[3] - 32) + "\x1by5");
    platform::console_status_end();
}

// A console whose host keeps what it got, set up as the program leaves it
// in terminal mode: 25th line on, legend drawn.
std::string open(ConsoleProfile profile, int rows = 25) {
    platform::console_open_capture(profile, rows);
    out("\x1by@\x1bx1\x1bv\x1bq\x1bG");
    out("\x1bm70" + at(24, 0) +
        "\x1b"
        "E" +
        at(0, 0) +
        "\x1b"
        "E");
    legend();
    return platform::console_take_host_output();
}

void back_to_memory() {
    std::string error;
    EXPECT_TRUE(platform::console_open(ConsoleProfile::memory, -1, -1, &error)) << error;
    (void)platform::console_take_host_output();
}

struct SplitCase {
    const char* name;
    std::vector<std::string> parts;  // a clock tick between each two
};

const SplitCase kSplits[] = {
    {"reverse video", {"\x1bpREV", "AFTER\x1bq plain"}},
    {"reverse video, the tick right after ESC p", {"\x1bp", "REV\x1bq"}},
    {"ESC Y split after the letter", {"\x1bY", "%*X"}},
    {"ESC Y split after the row", {"\x1bY%", "*X"}},
    {"ESC alone before its letter", {"ab\x1b", "pREV\x1bq"}},
    {"graphics set",
     {"\x1b"
      "Faa",
      "aa\x1bG"
      "b"}},
    {"insert mode", {"ABCD\r\x1b@", "XY\x1bO"}},
    {"cursor off", {"\x1bx5", "z"}},
    {"wrap off", {"\x1bw" + at(3, 78), "0123"}},
    {"a CSI sequence split", {"\x1b[5;", "10HX"}},
    {"the remote's 25th-line switches", {"\x1by1", "\x1bx1", "text"}},
    {"the remote's reset", {"abc\x1bz", "def"}},
    {"the remote's saved cursor", {"ab\x1bj" + at(5, 10), "X\x1bkY"}},
    // Longer than any sequence the model acts on: still held whole.
    {"an overlong CSI sequence", {"\x1b[12" + std::string(70, '0'), "9B text"}},
    {"an overlong CSI sequence broken by a control", {"\x1b[" + std::string(70, '1'), "\rX"}},
    {"ESC after ESC after ESC", {std::string(70, '\x1b'), "pREV"}},
    {"a CSI sequence broken off by another", {"\x1b[" + std::string(59, '1') + "\x1b[1;3", "1mt"}},
};

TEST(ConsoleStatusLine, TheRemotesScreenSurvivesATickInEachProfile) {
    for (ConsoleProfile profile : {ConsoleProfile::ansi, ConsoleProfile::h19}) {
        for (const SplitCase& c : kSplits) {
            SCOPED_TRACE(std::string(profile == ConsoleProfile::ansi ? "ansi: " : "h19: ") +
                         c.name);
            std::string host = open(profile);
            for (size_t i = 0; i < c.parts.size(); ++i) {
                if (i > 0) tick(static_cast<int>(5 * i));
                remote(c.parts[i]);
            }
            host += platform::console_take_host_output();
            expect_remote_screen(remote_alone(c.parts).screen);
            // The 25th line is the program's, clock and all.
            std::string row24 = platform::console_row_text(24);
            EXPECT_EQ(row24.substr(0, kLegend.size()), kLegend);
            EXPECT_EQ(row24.substr(74), clock_text(static_cast<int>(5 * (c.parts.size() - 1))));
            expect_host_shows_model(profile, host);
        }
    }
    back_to_memory();
}

// The remote's ESC y 1 and ESC x 1 never reach the host.
TEST(ConsoleStatusLine, TheRemotes25thLineSwitchesStayOffTheHost) {
    for (ConsoleProfile profile : {ConsoleProfile::ansi, ConsoleProfile::h19}) {
        SCOPED_TRACE(profile == ConsoleProfile::ansi ? "ansi" : "h19");
        open(profile);
        remote(
            "a\x1by1"
            "b\x1bx1"
            "c\x1b\x1by1"
            "d");
        std::string host = platform::console_take_host_output();
        EXPECT_EQ(host.find("\x1by1"), std::string::npos) << testing::PrintToString(host);
        EXPECT_EQ(host.find("\x1bx1"), std::string::npos) << testing::PrintToString(host);
        EXPECT_EQ(host.find("\x1b[25;1H\x1b[2K"), std::string::npos)
            << testing::PrintToString(host);
        EXPECT_EQ(platform::console_row_text(24).substr(0, kLegend.size()), kLegend);
        EXPECT_TRUE(platform::console_screen().line25_enabled);
    }
    back_to_memory();
}

// The same drawing again sends nothing; a clock that moved sends its cells.
TEST(ConsoleStatusLine, OnlyWhatChangedOnTheLineReachesTheHost) {
    for (ConsoleProfile profile : {ConsoleProfile::ansi, ConsoleProfile::h19}) {
        SCOPED_TRACE(profile == ConsoleProfile::ansi ? "ansi" : "h19");
        std::string host = open(profile);
        remote("\x1bpvim\x1bx5");
        host += platform::console_take_host_output();
        for (int i = 0; i < 3; ++i) {
            legend();
            tick(0);
            EXPECT_EQ(platform::console_take_host_output(), "");
        }
        tick(5);
        std::string moved = platform::console_take_host_output();
        EXPECT_NE(moved.find('5'), std::string::npos) << testing::PrintToString(moved);
        EXPECT_LT(moved.size(), 32u) << testing::PrintToString(moved);
        EXPECT_EQ(moved.find("0:0"), std::string::npos) << testing::PrintToString(moved);
        host += moved;
        expect_host_shows_model(profile, host);
    }
    back_to_memory();
}

}  // namespace

namespace {

using platform::ConsoleProfile;
using namespace console_oracle;

// What a host of `rows` rows shows for the bytes it got.
ansi_terminal::Terminal host_screen(const std::string& bytes, int rows) {
    ansi_terminal::Terminal t;
    ansi_terminal::reset(t, rows);
    ansi_terminal::feed(t, bytes);
    return t;
}

// The host's 24 rows show the model's work area, cell by cell.
void expect_work_area_shown(const ansi_terminal::Terminal& t, int rows = 24) {
    const platform::ConsoleScreen& s = platform::console_screen();
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < 80; ++column) {
            EXPECT_EQ(t.cells[row][column].ch, glyph(s.cells[row][column]))
                << "row " << row << " column " << column;
            EXPECT_EQ(t.cells[row][column].reverse, s.cells[row][column].reverse)
                << "row " << row << " column " << column;
        }
}

std::string host_row(const ansi_terminal::Terminal& t, int row) {
    return ansi_terminal::row_text(t, row);
}

// A host of 24 rows, the first start's word taken away by a key.
std::string open_24_rows() {
    std::string host = open(ConsoleProfile::ansi, 24);
    platform::console_push_host_input("q");
    EXPECT_EQ(platform::dos_direct_console_input(), 'q');
    (void)platform::dos_direct_console_input();
    return host;
}

// A screen of the program's on 24 rows: a frame to its last work row, and a
// message on the 25th line.
void draw_menu_screen() {
    out("\x1b"
        "F" +
        at(23, 0) + "eaaaad\x1bG" + at(5, 7) + "Help Menu");
}

TEST(ConsoleStatusLine, On24RowsThe25thLineIsInTheTitleAndNotOnTheScreen) {
    std::string host = open_24_rows();
    draw_menu_screen();
    tick(5);
    host += platform::console_take_host_output();
    ansi_terminal::Terminal t = host_screen(host, 24);
    expect_work_area_shown(t);
    EXPECT_NE(t.title.find(kLegend), std::string::npos) << t.title;
    EXPECT_NE(t.title.find("[0:05]"), std::string::npos) << t.title;
    // The next tick changes the title only.
    tick(10);
    std::string moved = platform::console_take_host_output();
    EXPECT_EQ(moved.find("\x1b["), std::string::npos) << testing::PrintToString(moved);
    EXPECT_NE(moved.find("[0:10]"), std::string::npos) << testing::PrintToString(moved);
    host += moved;
    expect_work_area_shown(host_screen(host, 24));
    back_to_memory();
}

TEST(ConsoleStatusLine, On24RowsAFirstStartSaysHowUntilTheNextKey) {
    std::string host = open(ConsoleProfile::ansi, 24);
    draw_menu_screen();
    host += platform::console_take_host_output();
    ansi_terminal::Terminal t = host_screen(host, 24);
    EXPECT_EQ(host_row(t, 23).substr(0, sizeof platform::detail::kLine25Hint - 1),
              platform::detail::kLine25Hint);
    expect_work_area_shown(t, 23);
    // A key takes it away and reaches the program.
    platform::console_push_host_input("x");
    host += platform::console_take_host_output();
    expect_work_area_shown(host_screen(host, 24));
    EXPECT_EQ(platform::dos_direct_console_input(), 'x');
    back_to_memory();
}

TEST(ConsoleStatusLine, On24RowsCtrlBracketSShowsTheLineOverRow24UntilTheNextKey) {
    std::string host = open_24_rows();
    draw_menu_screen();
    remote("remote text");
    platform::console_push_host_input("\x1ds");
    tick(5);
    host += platform::console_take_host_output();
    ansi_terminal::Terminal t = host_screen(host, 24);
    EXPECT_EQ(host_row(t, 23), platform::console_row_text(24));
    expect_work_area_shown(t, 23);
    // The key is the machine's: the program gets nothing.
    EXPECT_EQ(platform::dos_direct_console_input(), 0);
    // What the remote writes meanwhile, even over row 24, is all there once
    // the line goes.
    remote("\r\n\r\n" + std::string(30, '\n') + "last line");
    tick(10);
    host += platform::console_take_host_output();
    t = host_screen(host, 24);
    EXPECT_EQ(host_row(t, 23), platform::console_row_text(24));
    expect_work_area_shown(t, 23);
    platform::console_push_host_input("k");
    host += platform::console_take_host_output();
    expect_work_area_shown(host_screen(host, 24));
    EXPECT_EQ(platform::dos_direct_console_input(), 'k');
    back_to_memory();
}

// A message that waits for a key is shown over row 24 while it waits; row 24
// comes back after.
TEST(ConsoleStatusLine, On24RowsAWaitingMessageIsShownWhileItWaits) {
    std::string host = open_24_rows();
    draw_menu_screen();
    platform::console_status_begin();
    out("\x1bx5" + at(24, 0) + "\x1bK" + "No F3*.RDY file found" + at(24, 51) +
        "\aPress ESC to continue");
    // The program waits for its key: the host is flushed meanwhile.
    host += platform::console_take_host_output();
    ansi_terminal::Terminal t = host_screen(host, 24);
    EXPECT_EQ(host_row(t, 23), platform::console_row_text(24));
    EXPECT_NE(host_row(t, 23).find("No F3*.RDY file found"), std::string::npos);
    EXPECT_NE(host.find('\a'), std::string::npos);
    out(at(24, 0) + std::string(79, ' ') + at(0, 0) + "\x1by5");
    platform::console_status_end();
    host += platform::console_take_host_output();
    expect_work_area_shown(host_screen(host, 24));
    back_to_memory();
}

// Resizing between 24 and 25 rows moves the 25th line between the title and
// the screen; the host then shows every cell of the model.
TEST(ConsoleStatusLine, ResizingBetween24And25RowsLosesNoCell) {
    std::string host = open(ConsoleProfile::ansi, 25);
    draw_menu_screen();
    remote("\x1bpreverse\x1bq and plain");
    tick(5);
    (void)platform::console_take_host_output();
    platform::console_capture_resize(24);
    std::string small = platform::console_take_host_output();
    ansi_terminal::Terminal t = host_screen(small, 24);
    expect_work_area_shown(t);
    EXPECT_NE(t.title.find(kLegend), std::string::npos) << t.title;
    platform::console_capture_resize(25);
    std::string big = platform::console_take_host_output();
    expect_host_shows_model(ConsoleProfile::ansi, big);
    back_to_memory();
}

}  // namespace
