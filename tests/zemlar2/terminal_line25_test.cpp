// Terminal mode with raw display against a remote that sends a sequence or a
// mode, then, after a tick of the connect clock, more: the clock on the 25th
// line leaves the remote's screen as the remote left it, on the model and on
// the host terminal, in both console profiles, on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/lines.h"
#include "terminal_support.h"
#include "tests/support/console_oracle.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace terminal_testing;
using namespace console_oracle;

class Line25 : public TerminalBoard {
  protected:
    void TearDown() override {
        std::string error;
        EXPECT_TRUE(platform::console_open(ConsoleProfile::memory, -1, -1, &error)) << error;
        TerminalBoard::TearDown();
    }
};

// The remote's parts arrive 6 s apart, so that a tick of the clock (every
// 5 s on line) comes between each two.
constexpr uint64_t kApart = 600;

struct Seen {
    ConsoleScreen screen{};
    std::string host;
    uint16_t connect_seconds = 0;
};

// Terminal mode on a console of the profile, the parts arriving; the screen
// and what the host got once the last part is shown.
Seen run_parts(ConsoleProfile profile, const std::vector<std::string>& parts) {
    platform::console_open_capture(profile);
    zemlar2::settings().plain_text_display = 0;
    // The console as the program's start leaves it.
    zemlar2::reset_console();
    uint64_t now = platform::clock_monotonic_hundredths();
    for (size_t i = 0; i < parts.size(); ++i)
        platform::scripted_arrive(platform::LinePort::b, now + 1 + kApart * i, parts[i]);
    Seen seen;
    // After the first tick, f1 (PRINT) has the legend drawn again, with its
    // cursor off and on, before the next part comes.
    auto ticked = [] { return zemlar2::session().connect_seconds >= 5; };
    EXPECT_TRUE(run_terminal({{ticked, testing_zemlar::Key("\x1bS")},
                              {settled(), {}, [&] {
                                   seen.screen = platform::console_screen();
                                   seen.host = platform::console_take_host_output();
                                   seen.connect_seconds = zemlar2::session().connect_seconds;
                               }}}));
    return seen;
}

const std::string kLegend =
    "f0:AUTO f1:PRINT f2:FF f3:send f4:RESUME f5:save f6:      f7:     f8:FKEY";

struct Case {
    const char* name;
    std::vector<std::string> parts;
};

const std::vector<Case> kCases = {
    {"reverse video across a tick", {"\x1bpREV", "AFTER\x1bq"}},
    {"ESC Y split across a tick", {"text\x1bY", "%*X"}},
    {"ESC Y split after its row", {"\x1bY%", "*X"}},
    {"graphics set across a tick",
     {"\x1b"
      "Faa",
      "aa\x1bG"
      "b"}},
    {"insert mode across a tick", {"ABCD\r\x1b@", "XY\x1bO"}},
    {"cursor off across a tick",
     {"\x1bx5"
      "text",
      "more"}},
    {"wrap off across a tick", {"\x1bw\x1bY%n", "0123"}},
    {"every mode at once",
     {"\x1bp\x1b"
      "F\x1b@\x1bw\x1bx5"
      "ab\x1bY",
      "&(cd"}},
};

TEST_F(Line25, TheRemotesScreenAndModesSurviveTheClockInBothProfiles) {
    for (ConsoleProfile profile : {ConsoleProfile::ansi, ConsoleProfile::h19}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(profile == ConsoleProfile::ansi ? "ansi: " : "h19: ") +
                         c.name);
            fresh();
            Seen seen = run_parts(profile, c.parts);
            // A tick came between the parts.
            EXPECT_GE(seen.connect_seconds, 5 * (c.parts.size() - 1));
            ConsoleScreen want = remote_alone(c.parts).screen;
            const ConsoleScreen& s = seen.screen;
            for (int row = 0; row < 24; ++row)
                EXPECT_EQ(cells_text(s, row), cells_text(want, row)) << "row " << row;
            EXPECT_EQ(s.cursor_row, want.cursor_row);
            EXPECT_EQ(s.cursor_column, want.cursor_column);
            EXPECT_EQ(s.cursor_visible, want.cursor_visible);
            EXPECT_EQ(s.reverse, want.reverse);
            EXPECT_EQ(s.graphics, want.graphics);
            EXPECT_EQ(s.insert_mode, want.insert_mode);
            EXPECT_EQ(s.wrap, want.wrap);
            // The 25th line is the program's, as it drew it.
            std::string line;
            for (const platform::ConsoleCell& cell : s.cells[24])
                line.push_back(static_cast<char>(cell.ch));
            EXPECT_EQ(line.substr(0, kLegend.size()), kLegend);
            EXPECT_EQ(line.substr(73, 4), "   0");
            EXPECT_TRUE(s.cells[24][11].reverse && !s.cells[24][3].reverse);  // PRINT on, AUTO off
            EXPECT_TRUE(s.cells[24][77].reverse);                             // the clock, on line
            bool any_graphics = false;
            for (const platform::ConsoleCell& cell : s.cells[24]) any_graphics |= cell.graphics;
            EXPECT_FALSE(any_graphics);
            expect_host_shows(profile, seen.host, s);
        }
    }
}

}  // namespace
