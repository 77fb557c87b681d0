// Finished screen lines: what terminal mode shows of the remote, a line at
// a time, for a headless run's standard output, the log and the events.
#include "platform/screen_lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/idle.h"
#include "tests/support/stamps.h"

namespace {

using Lines = std::vector<std::string>;

// Filled by take. SetUp empties it, and so do tests that look at one step at a time.
Lines taken;

void take(const std::string& text) {
    taken.push_back(text);
}

class ScreenLines : public ::testing::Test {
  protected:
    void SetUp() override {
        // The clock starts at noon, 12 hours of 360000 hundredths, on a fixed date that the stamp
        // test looks for.
        platform::clock_use_virtual(12 * 360000, platform::DosDate{2026, 12, 22, 2});
        std::string error;
        // A failed open leaves SetUp here, before take is registered.
        ASSERT_TRUE(platform::console_open(platform::ConsoleProfile::headless, -1, -1, &error))
            << error;
        platform::screen_lines_reset();
        taken.clear();
        platform::screen_lines_call(take);
    }
    void TearDown() override {
        platform::screen_lines_reset();
        platform::clock_use_real();
    }
    // Bytes as terminal mode shows the remote's.
    static void remote(const std::string& bytes) {
        for (char c : bytes) platform::console_out_remote(static_cast<uint8_t>(c));
    }
    // Bytes the program writes itself (menus, messages).
    static void program(const std::string& bytes) {
        for (char c : bytes) platform::console_out(static_cast<uint8_t>(c));
    }
    // The machine idles for the given hundredths of the virtual clock.
    static void idle(uint32_t hundredths) {
        // The loop watches the clock rather than counting waits, so it does not matter how far one
        // idle_wait moves it. It ends only because the wait does move it.
        const uint64_t until = platform::clock_monotonic_hundredths() + hundredths;
        while (platform::clock_monotonic_hundredths() < until) platform::idle_wait();
    }
};

// Blanks at the end of a line are dropped, and an empty line counts as a line. "third" stays out
// until its line feed comes.
TEST_F(ScreenLines, ALineIsFinishedWhenTheRemoteMovesPastIt) {
    remote("first\r\nsecond  \r\n\r\nthird");
    EXPECT_EQ(taken, (Lines{"first", "second", ""}));
    remote("\n");
    EXPECT_EQ(taken, (Lines{"first", "second", "", "third"}));
}

TEST_F(ScreenLines, ALineStandingASecondIsFinishedAndAgainWhenItChanges) {
    remote("login: ");
    // Half a second is too short. At 2.5 seconds in all the prompt is taken, without its trailing
    // blank.
    idle(50);
    EXPECT_TRUE(taken.empty());
    idle(200);
    EXPECT_EQ(taken, Lines{"login:"});
    // It stood written: a line feed alone adds nothing, an answer brings it again.
    remote("\r\n");
    EXPECT_EQ(taken, Lines{"login:"});
    // Taken after 1.5 seconds, then changed by the answer, so the whole row comes again and not
    // just the new part.
    remote("Password: ");
    idle(150);
    remote("secret\r\n");
    EXPECT_EQ(taken, (Lines{"login:", "Password:", "Password: secret"}));
}

TEST_F(ScreenLines, SequencesActOnTheScreenAndAreNotCopied) {
    struct Case {
        const char* bytes;
        const char* line;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: \x1bD in one
    // piece would be the single character 0x1BD. In the second case two ESC D move the cursor from
    // column 6 to 4, ESC K erases "ef" and "xy" takes its place. The tab fills columns 3 to 7, and
    // after two backspaces "ck" overwrites "rk".
    const Case cases[] = {
        {"\x1bpbold\x1bq text\r\n", "bold text"},
        {"abcdef\x1b"
         "D\x1b"
         "D\x1bKxy\r\n",
         "abcdxy"},
        {"tab\tend\r\n", "tab     end"},
        {"\x1b"
         "Fa`f\x1bG frame\r\n",
         "\u2500\u2502\u250c frame"},
        {"\x1b[1mcsi\x1b[0m\r\n", "csi"},
        {"bark\b\bck\r\n", "back"},
    };
    for (const Case& c : cases) {
        taken.clear();
        remote(c.bytes);
        // A wrong count ends the test here, before taken[0] could be read from an empty list.
        ASSERT_EQ(taken.size(), 1u) << c.bytes;
        EXPECT_EQ(taken[0], c.line) << c.bytes;
    }
}

TEST_F(ScreenLines, EveryLineOfAScrollingScreenInOrder) {
    std::string bytes;
    Lines want;
    // Sixty lines are more than the screen holds, so rows scroll away and are used again; each
    // text must still come exactly once.
    for (int i = 0; i < 60; ++i) {
        want.push_back("line " + std::to_string(i));
        bytes += want.back() + "\r\n";
    }
    remote(bytes);
    EXPECT_EQ(taken, want);
}

TEST_F(ScreenLines, AWrappedLineIsFinishedAtTheWrapOnEveryRow) {
    program("\x1bv");  // wrap at the end of the line, as the program starts
    const std::string long_line(100, 'x');
    std::string bytes;
    // Each 100 characters fill one row of 80 and 20 columns of the next, so 30 of them make 60
    // lines, enough to wrap at the bottom of the screen too.
    for (int i = 0; i < 30; ++i) bytes += long_line + "\r\n";
    remote(bytes);
    ASSERT_EQ(taken.size(), 60u);
    for (size_t i = 0; i < taken.size(); i += 2) {
        EXPECT_EQ(taken[i], std::string(80, 'x')) << i;
        EXPECT_EQ(taken[i + 1], std::string(20, 'x')) << i;
    }
}

TEST_F(ScreenLines, RowsAboutToBeErasedAreFinishedFirst) {
    remote("kept\r\nhalf a line");
    // The half line has had neither a line feed nor a second's rest, so the erase itself must hand
    // it over.
    remote(
        "\x1bH\x1b"
        "E");  // home and clear, as the remote's clear-screen
    EXPECT_EQ(taken, (Lines{"kept", "half a line"}));
    taken.clear();
    remote("again");
    // ESC Y takes row and column, each plus 32, so two blanks mean the top left corner. The
    // remote's text is taken even when the program does the erasing.
    program(
        "\x1bY  \x1b"
        "E");  // the program's own clear_screen
    EXPECT_EQ(taken, Lines{"again"});
}

TEST_F(ScreenLines, TheProgramsOwnDrawingIsNotTheRemotes) {
    // Rows 5 and 16: '%' is 37 and '0' is 48, less 32. The three seconds that follow would be
    // enough to finish a line of the remote's.
    program("\x1bY%  Help Menu\r\n\x1bY0 Enter a number\r\n");
    idle(300);
    EXPECT_TRUE(taken.empty());
    // Nor is a row the program drew, when the remote moves past it.
    program("\x1bY+ menu row");
    remote("\r\n");
    EXPECT_TRUE(taken.empty());
}

TEST_F(ScreenLines, FlushFinishesWhatIsLeft) {
    remote("a prompt> ");
    platform::screen_lines_flush();
    EXPECT_EQ(taken, Lines{"a prompt>"});
    platform::screen_lines_flush();
    EXPECT_EQ(taken, Lines{"a prompt>"});
}

TEST_F(ScreenLines, StampsBeforeEachLineWrittenToADescriptor) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // Both outputs share one pipe, so the same line arrives twice, in the order they were added.
    platform::screen_lines_to_fd(pipe_fds[1], platform::LineStamp::since_start);
    platform::screen_lines_to_fd(pipe_fds[1], platform::LineStamp::clock);
    remote("stamped\r\n");
    platform::screen_lines_flush();
    // Once the write end is closed, reading an empty pipe returns 0 and fails the check below
    // instead of waiting forever.
    close(pipe_fds[1]);
    char buffer[256];
    ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    close(pipe_fds[0]);
    ASSERT_GT(n, 0);
    std::string text(buffer, static_cast<size_t>(n));
    const size_t first_end = text.find('\n');
    ASSERT_NE(first_end, std::string::npos) << text;
    std::string rest;
    // This piece is cut before its line feed; the second runs to the end of the buffer and keeps
    // its own.
    EXPECT_TRUE(stamps::since_start(text.substr(0, first_end), &rest)) << text;
    EXPECT_EQ(rest, "stamped");
    EXPECT_TRUE(stamps::clock(text.substr(first_end + 1), "2026-12-22", &rest)) << text;
    EXPECT_EQ(rest, "stamped\n");
}

TEST_F(ScreenLines, AReaderThatWentAwayIsGivenUpOnAndTheRestGoOn) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // With no reader left, a write to the pipe fails with EPIPE and raises SIGPIPE.
    close(pipe_fds[0]);
    platform::screen_lines_to_fd(pipe_fds[1], platform::LineStamp::none);
    remote("into a broken pipe\r\n");
    platform::screen_lines_flush();
    remote("and on\r\n");
    platform::screen_lines_flush();
    close(pipe_fds[1]);
    // No SIGPIPE is left pending to stop the machine.
    sigset_t pending;
    // sigpending reports only signals held back by a block, so this finds a SIGPIPE that was
    // blocked during the write and never taken off.
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    EXPECT_EQ(taken, (Lines{"into a broken pipe", "and on"}));
}

}  // namespace
