// The program's drawing on the 25th line leaves the remote's screen as the
// remote left it, on the model and on the host, in both profiles: a tick of
// the clock between two parts of what the remote sends changes nothing of
// it, and the host is sent only what changed on the 25th line.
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
