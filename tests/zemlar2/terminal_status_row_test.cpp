// The 25th line in terminal mode is the program's: what the remote sends acts
// on the work area only, whatever it addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "program_harness.h"
#include "terminal_support.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace testing_zemlar;
using namespace terminal_testing;

class StatusRow : public TerminalBoard {};

constexpr const char kLegendStart[] = "f0:AUTO f1:PRINT";

// The screen as the remote left it, before the leave key redraws the legend.
std::vector<std::string> screen_after(const std::string& bytes) {
    std::vector<std::string> rows;
    zemlar2::settings().plain_text_display = 0;
    arrive(bytes);
    EXPECT_TRUE(run_terminal({{settled(), {}, [&] { rows = screen_rows(); }}}));
    return rows;
}

std::string numbered_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
}

// `top` leaves with ESC Y 8 SP, then the shell's `clear` sends ESC E.
TEST_F(StatusRow, TopThenClearLeavesTheLegendAndScrolling) {
    std::vector<std::string> rows = screen_after(
        "hello\r\n\x1bY8 \x1b"
        "E" +
        numbered_lines(30));
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[24].substr(0, 16), kLegendStart);
    // Thirty lines on 24 rows: the work area scrolled, the last line sits
    // above the cursor's row.
    EXPECT_EQ(rows[22].substr(0, 8), "line 30 ");
    EXPECT_EQ(rows[0].substr(0, 8), "line 8  ");
}

// Every way a remote may reach row 24 on an H19 whose 25th line is on.
TEST_F(StatusRow, RemoteSequencesNeverTouchRow24) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"address row 24 and write", "\x1bY8 XXXX"},
        {"erase it from there", "\x1bY8 \x1bK\x1bl\x1bo"},
        {"turn the 25th line off", "\x1by1"},
        {"the status-line capability", "\x1bj\x1bx5\x1bY8 XXXX\x1bk\x1by5"},
        {"reset the terminal", "\x1bz"},
        {"erase below, from the last row", "\x1bY7 \x1bJ\x1b[J"},
    };
    for (const Case& c : cases) {
        fresh();
        std::vector<std::string> rows = screen_after(c.bytes);
        ASSERT_EQ(rows.size(), 25u) << c.name;
        EXPECT_EQ(rows[24].substr(0, 16), kLegendStart) << c.name;
        EXPECT_EQ(rows[24].find("XXXX"), std::string::npos) << c.name;
    }
}

}  // namespace

namespace {

// top as it runs on the default shell (TERM=h19, 24 rows): a whole screen
// ending on row 23 without a line end, then its exit ESC Y 8 SP, CR LF,
// ESC y 4, ESC K, and the shell's next prompt.
TEST_F(StatusRow, TopsOwnExitAfterAFullScreen) {
    std::string screen =
        "\x1b"
        "E";
    for (int i = 1; i <= 24; ++i)
        screen += "top row " + std::to_string(i) + (i < 24 ? "\x1bK\r\n" : "\x1bK");
    std::vector<std::string> rows = screen_after(screen + "\x1bY8 \r\n\x1by4\x1bK" + "ready> ");
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[24].substr(0, 16), kLegendStart) << rows[24];
    EXPECT_EQ(rows[23].substr(0, 7), "ready> ") << rows[23];
}

}  // namespace
