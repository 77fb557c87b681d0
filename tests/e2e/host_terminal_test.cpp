// zemlar in tmux, a real terminal emulator: what the pane shows is what the
// user sees. The connect clock leaves the remote's screen alone, a pane of
// 80x24 works with the 25th line in the title, and the default shell shows
// no stray letters in the default setup.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/files.h"
#include "tests/e2e/pty_session.h"
#include "tests/e2e/tmux_session.h"

namespace {

using e2e::TmuxZemlar;

struct Session {
    TmuxZemlar t;
    Session(const std::vector<std::string>& options, int rows,
            const std::vector<std::string>& environment = {})
        : t(e2e::tmux_start(options, rows, environment)) {}
    ~Session() { e2e::tmux_stop(&t); }
    // Types the text and Return.
    void line(const std::string& text) {
        e2e::tmux_text(t, text);
        e2e::tmux_keys(t, {"Enter"});
    }
    bool shows(const std::string& text, int milliseconds = 10000) {
        return e2e::tmux_wait(t, text, milliseconds);
    }
    std::string screen() { return e2e::tmux_screen(t); }
    // The connect clock on the 25th line (row 24 of a pane of 25 rows).
    std::string clock() {
        std::string row = e2e::tmux_row(t, 24);
        return row.size() > 74 ? row.substr(74) : "";
    }
    // Waits for the clock to move on.
    bool tick() {
        std::string before = clock();
        for (int i = 0; i < 400; ++i) {
            if (clock() != before && !clock().empty()) return true;
            usleep(25000);
        }
        return false;
    }
    // Display item 3, plain text display, set to No from the main menu.
    void raw_display() {
        line("7");
        ASSERT_TRUE(shows("Setup Menu")) << screen();
        line("2");
        ASSERT_TRUE(shows("Display Menu")) << screen();
        line("3");
        ASSERT_TRUE(shows("Press ESC to leave entry unchanged.")) << screen();
        line("N");
    }
};

#define NEEDS_TMUX() \
    if (!e2e::have_tmux()) GTEST_SKIP() << "needs tmux"

// A remote (raw display) that turns reverse video on, then writes more after
// a tick of the clock, then sends ESC Y with its row and column after the
// next tick: the text after the tick is still reverse and the cursor
// address lands on its cell, as the pane shows.
TEST(TmuxHost, TheClockLeavesTheRemotesReverseVideoAndCursorAddress) {
    NEEDS_TMUX();
    std::string folder = e2e::temp_folder("zemlar-remote-");
    e2e::write_file(folder + "/remote.sh",
                    "stty -echo\n"
                    "printf '\\033E\\033pREV'\n"
                    "read a\n"
                    "printf 'AFTER\\033q plain\\033Y'\n"
                    "read b\n"
                    "printf '%%*X'\n"
                    "read c\n");
    Session s({"--port-b", "exec:sh " + folder + "/remote.sh"}, 25);
    ASSERT_TRUE(s.shows("Help Menu")) << s.screen();
    s.raw_display();
    s.line("T");
    ASSERT_TRUE(s.shows("REV")) << s.screen();
    ASSERT_TRUE(s.tick());
    e2e::tmux_keys(s.t, {"Enter"});
    ASSERT_TRUE(s.shows("AFTER plain")) << s.screen();
    ASSERT_TRUE(s.tick());
    e2e::tmux_keys(s.t, {"Enter"});
    ASSERT_TRUE(s.shows("X")) << s.screen();
    std::string attributes = e2e::tmux_screen_attributes(s.t);
    size_t rev = attributes.find("REV");
    ASSERT_NE(rev, std::string::npos) << attributes;
    // One run of reverse video: nothing between REV and AFTER ends it.
    EXPECT_EQ(attributes.substr(rev, 8), "REVAFTER") << testing::PrintToString(attributes);
    EXPECT_NE(attributes.rfind("\x1b[7m", rev), std::string::npos);
    // ESC Y % * is row 5, column 10; nothing of it shows as text.
    EXPECT_EQ(e2e::tmux_row(s.t, 5), std::string(10, ' ') + "X");
    EXPECT_EQ(s.screen().find("%*"), std::string::npos) << s.screen();
    EXPECT_NE(e2e::tmux_row(s.t, 24).find("f0:AUTO"), std::string::npos);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

const char kHint[] = "24 rows: the status line is in the window title; Ctrl-] s shows it here";

// 80x24: zemlar runs, says once how to see the 25th line, puts that line
// in the title, shows it over row 24 on Ctrl-] s until the next key and
// while a message waits for ESC, and draws row 24 again afterwards.
TEST(TmuxHost, An80x24PaneHasThe25thLineInTheTitle) {
    NEEDS_TMUX();
    Session s({}, 24);
    ASSERT_TRUE(s.shows("Help Menu")) << s.screen();
    ASSERT_TRUE(s.shows(kHint)) << s.screen();
    EXPECT_TRUE(e2e::tmux_wait_title(s.t, "0:0"));
    // The first key takes the word away, and the frame's bottom is back.
    s.line("1");
    ASSERT_TRUE(e2e::tmux_wait_gone(s.t, kHint)) << s.screen();
    ASSERT_TRUE(e2e::tmux_wait_title(s.t, "f0:AUTO f1:PRINT")) << e2e::tmux_title(s.t);
    EXPECT_EQ(s.screen().find("f0:AUTO"), std::string::npos) << s.screen();
    e2e::tmux_keys(s.t, {"C-]", "s"});
    ASSERT_TRUE(s.shows("f0:AUTO f1:PRINT")) << s.screen();
    EXPECT_NE(e2e::tmux_row(s.t, 23).find("f0:AUTO f1:PRINT"), std::string::npos);
    e2e::tmux_text(s.t, "a");
    ASSERT_TRUE(e2e::tmux_wait_gone(s.t, "f0:AUTO")) << s.screen();
    // Shift+F3 with no F3*.RDY: the message waits for ESC, shown meanwhile.
    e2e::tmux_keys(s.t, {"C-]", "C"});
    ASSERT_TRUE(s.shows("No F3*.RDY file found")) << s.screen();
    EXPECT_NE(e2e::tmux_row(s.t, 23).find("Press ESC to continue"), std::string::npos);
    e2e::tmux_keys(s.t, {"Escape"});
    ASSERT_TRUE(e2e::tmux_wait_gone(s.t, "No F3*.RDY file found")) << s.screen();
    EXPECT_EQ(e2e::tmux_row(s.t, 23), "");
    // Back in the main menu the frame's bottom row is whole.
    e2e::tmux_keys(s.t, {"C-]", "x"});
    ASSERT_TRUE(s.shows("Help Menu")) << s.screen();
    EXPECT_NE(e2e::tmux_row(s.t, 23).find("\u2518"), std::string::npos) << s.screen();
    s.line("10");
    EXPECT_TRUE(s.shows("Thank you for using ZEMLAR")) << s.screen();
}

// Resizing between 24 and 25 rows moves the 25th line between the title and
// the screen; every cell of the remote's screen is still there.
TEST(TmuxHost, ResizingBetween24And25RowsKeepsEveryCell) {
    NEEDS_TMUX();
    std::string folder = e2e::temp_folder("zemlar-remote-");
    e2e::write_file(folder + "/remote.sh",
                    "stty -echo\n"
                    "i=1; while [ $i -le 30 ]; do printf 'line %02d\\r\\n' $i; i=$((i+1)); done\n"
                    "printf 'last'\n"
                    "read a\n");
    Session s({"--port-b", "exec:sh " + folder + "/remote.sh"}, 25);
    ASSERT_TRUE(s.shows("Help Menu")) << s.screen();
    s.line("1");
    ASSERT_TRUE(s.shows("last")) << s.screen();
    std::vector<std::string> rows;
    for (int row = 0; row < 24; ++row) rows.push_back(e2e::tmux_row(s.t, row));
    EXPECT_EQ(rows[23], "last");
    EXPECT_EQ(rows[22], "line 30");
    e2e::tmux_resize(s.t, 24);
    ASSERT_TRUE(e2e::tmux_wait_title(s.t, "f0:AUTO")) << e2e::tmux_title(s.t);
    ASSERT_TRUE(e2e::tmux_wait_gone(s.t, "f0:AUTO")) << s.screen();
    for (int row = 0; row < 24; ++row) EXPECT_EQ(e2e::tmux_row(s.t, row), rows[row]) << row;
    e2e::tmux_resize(s.t, 25);
    ASSERT_TRUE(s.shows("f0:AUTO")) << s.screen();
    for (int row = 0; row < 24; ++row) EXPECT_EQ(e2e::tmux_row(s.t, row), rows[row]) << row;
    EXPECT_EQ(e2e::tmux_title(s.t).find("f0:AUTO"), std::string::npos) << e2e::tmux_title(s.t);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Smaller than 80x24 stays an error that names the size.
TEST(TmuxHost, SmallerThan80x24IsAnErrorNamingTheSize) {
    NEEDS_TMUX();
    Session s({}, 23);
    ASSERT_TRUE(s.shows("23 rows and 80 columns")) << s.screen();
    // The message runs on over two rows of the pane.
    EXPECT_TRUE(s.shows("the console needs at least 24")) << s.screen();
}

// The DEFAULT setup shows the remote's text as plain text: the default
// shell, told TERM=dumb, sends nothing that would show as stray letters
// when it clears, recalls history and edits a line. After plain text
// display is switched off, a shell started again (the old one ended and a
// hang-up) is told TERM=h19.
TEST(TmuxHost, TheDefaultShellShowsNoStrayLetters) {
    NEEDS_TMUX();
    if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "needs /bin/bash";
    std::string home = e2e::temp_folder("zemlar-home-");
    e2e::write_file(home + "/.bashrc", "PS1='ready> '\n");
    Session s({"--port-b", "pty"}, 25, {"HOME=" + home, "SHELL=/bin/bash"});
    ASSERT_TRUE(s.shows("Help Menu")) << s.screen();
    s.line("1");
    ASSERT_TRUE(s.shows("ready>")) << s.screen();
    s.line("echo first-cmd $TERM");
    ASSERT_TRUE(s.shows("first-cmd dumb")) << s.screen();
    s.line("clear");
    ASSERT_TRUE(s.shows("ready> clear")) << s.screen();
    e2e::tmux_keys(s.t, {"Up", "Up"});
    ASSERT_TRUE(s.shows("ready> echo first-cmd $TERM")) << s.screen();
    e2e::tmux_keys(s.t, {"Left", "Left", "Left", "Left", "Left", "Left", "Left", "Left"});
    e2e::tmux_text(s.t, "X");
    ASSERT_TRUE(s.shows("ready> echo first-cXmd $TERM")) << s.screen();
    e2e::tmux_keys(s.t, {"Home"});
    e2e::tmux_text(s.t, ": ");
    ASSERT_TRUE(s.shows("ready> : echo first-cXmd $TERM")) << s.screen();
    e2e::tmux_keys(s.t, {"BSpace", "BSpace", "Enter"});
    ASSERT_TRUE(s.shows("first-cXmd dumb")) << s.screen();
    std::string screen = s.screen();
    // Only what was typed and answered: no letter of an escape sequence.
    std::vector<std::string> work;
    for (int row = 0; row < 24; ++row)
        if (!e2e::tmux_row(s.t, row).empty()) work.push_back(e2e::tmux_row(s.t, row));
    EXPECT_EQ(work, (std::vector<std::string>{"ready> echo first-cmd $TERM", "first-cmd dumb",
                                              "ready> clear", "ready> echo first-cXmd $TERM",
                                              "first-cXmd dumb", "ready>"}))
        << screen;
    // Raw display, the shell ended, a hang-up: the next shell has TERM=h19.
    e2e::tmux_keys(s.t, {"C-]", "x"});
    ASSERT_TRUE(s.shows("Help Menu")) << s.screen();
    s.raw_display();
    s.line("T");
    // Raw display redraws nothing of what was there: Return for a prompt.
    s.line("");
    ASSERT_TRUE(s.shows("ready>")) << s.screen();
    s.line("exit");
    ASSERT_TRUE(e2e::tmux_wait_title(s.t, "ended")) << e2e::tmux_title(s.t);
    e2e::tmux_keys(s.t, {"C-]", "x"});
    ASSERT_TRUE(s.shows("Help Menu")) << s.screen();
    s.line("9");
    ASSERT_TRUE(e2e::tmux_wait_title(s.t, "TERM=h19")) << e2e::tmux_title(s.t);
    s.line("1");
    s.line("echo now $TERM");
    EXPECT_TRUE(s.shows("now h19")) << s.screen();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

}  // namespace
