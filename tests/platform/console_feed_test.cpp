// The machine at the keys for a run with nobody at the keyboard: the keys
// that start the run, and the prompt lines of standard input.
#include "platform/console_feed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"

namespace {

// Drives the key feed through the calls a running program uses: screen text goes out by
// console_out, and keys come back from dos_direct_console_input. A test arms the feed with
// feed_run_keys, lines_from or both, puts text on the screen or opens a prompt, and then compares
// the string that keys returns. Each test starts from a fresh memory console and a reset feed, and
// the feed is reset again before its pipe is closed.
class ConsoleFeed : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(platform::console_open(platform::ConsoleProfile::memory, -1, -1, &error))
            << error;
        platform::feed_reset();
    }
    void TearDown() override {
        platform::feed_reset();
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    static void show(int row, int column, const std::string& text) {
        std::string bytes{'\x1b', 'Y', static_cast<char>(32 + row), static_cast<char>(32 + column)};
        for (char c : bytes + text) platform::console_out(static_cast<uint8_t>(c));
    }
    // What the keyboard gives over a number of polls, the 0 between keys as '|'.
    static std::string keys(int polls = 40) {
        std::string got;
        // The number of polls is part of several tests. A key and the 0 after it take two polls,
        // so "bob" and its return use 8.
        for (int i = 0; i < polls; ++i) {
            uint8_t b = platform::dos_direct_console_input();
            got.push_back(b == 0 ? '|' : static_cast<char>(b));
        }
        // Runs of nothing are one.
        std::string squeezed;
        // A lone '|' therefore means that no key came at all, and two keys with no '|' between
        // them came on consecutive polls.
        for (char c : got)
            if (c != '|' || squeezed.empty() || squeezed.back() != '|') squeezed.push_back(c);
        return squeezed;
    }
    // Prompt lines from a pipe holding `text`, its writing end closed when `ended`.
    void lines_from(const std::string& text, bool ended = true) {
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        if (ended) {
            close(fds[1]);
            // Marks the end as closed, so TearDown does not close the same number twice.
            fds[1] = -1;
        }
        platform::feed_prompt_lines(fds[0]);
    }
    int fds[2] = {-1, -1};
};

TEST_F(ConsoleFeed, TheRunsKeysComeOnceTheMainMenuIsUp) {
    platform::feed_run_keys();
    EXPECT_EQ(keys(), "|");
    show(2, 7, "Help Menu");
    EXPECT_EQ(keys(), "|") << "the menu's prompt is not there yet";
    show(16, 11, "<-- Enter a number, 'Q' to leave menu, or 'T' for Terminal mode");
    // ESC and J come on consecutive polls, unlike the keys before them.
    EXPECT_EQ(keys(), "T|\r|\x1bJ|");
    // Once only: a main menu that comes again gets nothing.
    EXPECT_EQ(keys(), "|");
}

TEST_F(ConsoleFeed, EachPromptTakesOneLineAndReturn) {
    lines_from("bob\nsecond line\r\n");
    EXPECT_EQ(keys(), "|") << "no key outside a prompt";
    platform::console_prompt_begins();
    // 14 polls are four keys of the line and three ESC, each followed by a 0.
    EXPECT_EQ(keys(14), "b|o|b|\r|\x1b|\x1b|\x1b|") << "after its line a prompt gets ESC";
    platform::console_prompt_ends();
    platform::console_prompt_begins();
    // Eleven characters and one return make 24 polls; the line feed of "\r\n" gives no key of its
    // own.
    EXPECT_EQ(keys(24), "s|e|c|o|n|d| |l|i|n|e|\r|");
    platform::console_prompt_ends();
    // The input has ended.
    platform::console_prompt_begins();
    EXPECT_EQ(keys(4), "\x1b|\x1b|");
    platform::console_prompt_ends();
}

TEST_F(ConsoleFeed, APromptEndedByItsFirstKeyLeavesTheRestUnused) {
    lines_from("xyz\nnext\n");
    platform::console_prompt_begins();
    EXPECT_EQ(keys(2), "x|");
    platform::console_prompt_ends();
    EXPECT_EQ(keys(), "|");
    platform::console_prompt_begins();
    // The unread "yz" went with its prompt, so this one starts on a new line.
    EXPECT_EQ(keys(10), "n|e|x|t|\r|");
    platform::console_prompt_ends();
}

TEST_F(ConsoleFeed, APromptWaitsForALineThatIsNotThereYet) {
    // The writing end stays open: an empty pipe means wait, while an ended one would give ESC.
    lines_from("", false);
    platform::console_prompt_begins();
    EXPECT_EQ(keys(), "|");
    ASSERT_EQ(write(fds[1], "late\n", 5), 5);
    EXPECT_EQ(keys(10), "l|a|t|e|\r|");
    platform::console_prompt_ends();
}

TEST_F(ConsoleFeed, AMessageThatWaitsForEscGetsItOnce) {
    lines_from("");
    // Switches on the 25th line, without which row 24 cannot be addressed.
    for (char c : std::string("\x1bx1")) platform::console_out(static_cast<uint8_t>(c));
    show(24, 0, "No exececution file");
    show(24, 51, "Press ESC to continue");
    EXPECT_EQ(keys(), "\x1b|");
    // Blanks the message, so that the same words shown again count as a new one.
    show(24, 0, std::string(79, ' '));
    EXPECT_EQ(keys(), "|");
    show(24, 51, "Press ESC to continue");
    EXPECT_EQ(keys(), "\x1b|");
}

TEST_F(ConsoleFeed, WithoutPromptLinesOnlyTheRunsKeys) {
    platform::feed_run_keys();
    for (char c : std::string("\x1bx1")) platform::console_out(static_cast<uint8_t>(c));
    show(24, 51, "Press ESC to continue");
    platform::console_prompt_begins();
    EXPECT_EQ(keys(), "|");
    platform::console_prompt_ends();
    EXPECT_FALSE(platform::feed_replaces_keyboard());
}

}  // namespace
