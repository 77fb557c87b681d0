// What a call that ended left in remote_input: shown where the remote is
// shown (terminal mode), dropped everywhere else (the menus, slave mode),
// and never what a later call sends; on the virtual clock with a scripted
// line on port B whose far end goes.
#include <gtest/gtest.h>

#include <string>

#include "platform/lines.h"
#include "program_harness.h"
#include "transfer_support.h"
#include "zemlar2/screen/keyboard.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/serial/time_base.h"
#include "zemlar2/slave/slave_mode.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/terminal_mode.h"

namespace {

using namespace transfer_testing;
using platform::LinePort;
using zemlar2::session;

class CallEnd : public ::testing::Test {
  protected:
    void SetUp() override { drive = set_up_transfer(); }
    void TearDown() override { tear_down_transfer(); }
    testing_zemlar::Drive drive;
};

// What remote_input holds, taken out.
std::string take_input() {
    std::string got;
    uint8_t byte = 0;
    while (zemlar2::ring_get(session().remote_input, &byte)) got.push_back(static_cast<char>(byte));
    return got;
}

// The bytes come from the far end and reach remote_input.
void receive(const std::string& bytes) {
    const uint16_t free_before = session().remote_input.free;
    platform::scripted_arrive(LinePort::b, now(), bytes);
    for (int i = 0; i < 100 && session().remote_input.free + bytes.size() > free_before; ++i)
        zemlar2::delay_ms(10);
    ASSERT_EQ(session().remote_input.free + bytes.size(), free_before);
}

TEST_F(CallEnd, OnlyWhatTheEndedCallLeftIsDroppedNeverWhatCameAfter) {
    struct Case {
        const char* what;
        size_t shown_before_the_drop;  // bytes taken after the end was noted
        std::string left;              // what remote_input holds after the drop
    } cases[] = {
        {"nothing of it shown", 0, "NEW"},
        {"a part of it shown", 2, "NEW"},
        {"all of it shown", 3, "NEW"},
        {"all of it and more shown", 4, "EW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        receive("OLD");
        platform::scripted_end_call(LinePort::b);
        zemlar2::note_ended_call();
        receive("NEW");
        uint8_t byte = 0;
        for (size_t i = 0; i < c.shown_before_the_drop; ++i) {
            ASSERT_TRUE(zemlar2::ring_get(session().remote_input, &byte));
            zemlar2::check_buffer_levels();
        }
        zemlar2::drop_ended_call();
        EXPECT_EQ(take_input(), c.left);
        // A second drop finds no ended call.
        receive("MORE");
        zemlar2::drop_ended_call();
        EXPECT_EQ(take_input(), "MORE");
    }
}

TEST_F(CallEnd, AMenuThatWaitsForAKeyDropsWhatAGoneCallerTyped) {
    receive("TYPE NOTE.TXT\rDIR\r");
    platform::scripted_end_call(LinePort::b);
    link().keys_at = {{now() + 20, "1"}};
    Outcome out = run_transfer([] { return static_cast<int>(zemlar2::get_key()); }, 500);
    ASSERT_FALSE(out.timed_out);
    EXPECT_EQ(out.result, '1');
    EXPECT_EQ(take_input(), "");
}

// A caller who typed commands and hung up before slave mode began has
// nothing run: the operator's DONE is the only command.
TEST_F(CallEnd, SlaveModeRunsNothingAGoneCallerTyped) {
    testing_zemlar::write_file(drive, "NOTE.TXT", "the operator's note\r\n");
    receive("TYPE NOTE.TXT\rDIR\r");
    platform::scripted_end_call(LinePort::b);
    link().keys_at = {{now() + 100, "D"},
                      {now() + 101, "O"},
                      {now() + 102, "N"},
                      {now() + 103, "E"},
                      {now() + 104, "\r"}};
    Outcome out = run_transfer([] { return zemlar2::slave_mode(0); }, 2000);
    ASSERT_FALSE(out.timed_out);
    // The end, told as slave mode waits, prompts anew (for a next caller).
    EXPECT_EQ(sent_bytes(), "\r\n>\r\n>DONE\r\n");
    EXPECT_FALSE(testing_zemlar::screen_contains("the operator's note"));
}

// In slave mode, a caller who hangs up in the middle of a line leaves
// nothing of it: the next caller, on the line at once (no drop of the
// carrier to see), gets a prompt of his own and his line alone.
TEST_F(CallEnd, InSlaveModeTheNextCallerGetsAPromptAndNoneOfTheLastLine) {
    const uint64_t start = now();
    platform::scripted_arrive(LinePort::b, start + 50, "DI");
    link().on_tick = [start, ended = false]() mutable {
        if (ended || now() < start + 100) return;
        ended = true;
        platform::scripted_end_call(LinePort::b);
        platform::scripted_arrive(LinePort::b, start + 150, "HELP\r");
    };
    link().keys_at = {{start + 300, "D"},
                      {start + 301, "O"},
                      {start + 302, "N"},
                      {start + 303, "E"},
                      {start + 304, "\r"}};
    Outcome out = run_transfer([] { return zemlar2::slave_mode(0); }, 2000);
    ASSERT_FALSE(out.timed_out);
    EXPECT_EQ(sent_bytes(),
              "\r\n>DI\r\n>HELP\r\nCommands are:\r\nCHAT\r\nDIR mask\r\nTYPE filename\r\n"
              "SEND filename  (uses block transfer)\r\nRECEIVE filename  (uses block "
              "transfer)\r\nDONE\r\n\r\n>DONE\r\n");
}

// What the far end sent before it hung up is shown in terminal mode, as a
// board's farewell is; what the next call sends follows it.
TEST_F(CallEnd, TerminalModeShowsWhatCameBeforeTheEndAndTheNextCall) {
    receive("Goodbye from the board\r\n");
    platform::scripted_end_call(LinePort::b);
    platform::scripted_arrive(LinePort::b, now() + 50, "Welcome, next caller\r\n");
    link().keys_at = {{now() + 200, "\x1b~"}};
    Outcome out = run_transfer(
        [] {
            zemlar2::terminal_mode();
            return 0;
        },
        1000);
    ASSERT_FALSE(out.timed_out);
    EXPECT_TRUE(testing_zemlar::screen_contains("Goodbye from the board"));
    EXPECT_TRUE(testing_zemlar::screen_contains("Welcome, next caller"));
}

}  // namespace
