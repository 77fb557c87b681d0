// How runs end and who hears of it: the end reason recorded for every way a
// run ends, the trace's last line for each, a second watcher that hears
// what the trace hears, the script lines a source map gives, ends that come
// from outside (a signal, a time limit) and EXE's hand-over.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "autopilot_support.h"
#include "fault_support.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/process.h"
#include "zemlar2/autopilot/autopilot.h"
#include "zemlar2/autopilot/run_events.h"
#include "zemlar2/screen/keyboard.h"
#include "zemlar2/screen/status_line.h"
#include "zemlar2/startup/program.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace autopilot_testing;
using testing_zemlar::read_file;
using testing_zemlar::write_file;
using transfer_testing::link;
using zemlar2::RunEnd;
using zemlar2::RunEndReason;

// What a watcher of our own heard, texts copied.
struct Heard {
    std::vector<uint16_t> starts;
    std::vector<zemlar2::CommandRan> commands;
    std::vector<std::string> texts;  // the first text argument of each command, "" for none
    std::vector<RunEnd> ends;
    std::vector<std::pair<std::string, uint16_t>> hand_overs;
    int waits = 0;
};
Heard heard;

const zemlar2::RunWatcher kRecorder = {
    [](uint16_t pc, const char*) { heard.starts.push_back(pc); },
    [](const zemlar2::CommandRan& c) {
        heard.commands.push_back(c);
        heard.texts.emplace_back(c.arguments[0].text ? c.arguments[0].text : "");
    },
    [] { ++heard.waits; },
    [](const char* command, uint16_t resume) { heard.hand_overs.emplace_back(command, resume); },
    [](const RunEnd& end) { heard.ends.push_back(end); },
};

class AutopilotEnds : public AutopilotBoard {
  protected:
    void SetUp() override {
        AutopilotBoard::SetUp();
        heard = Heard{};
        zemlar2::forget_last_run_end();
        zemlar2::watch_runs(&kRecorder);
    }
    void TearDown() override {
        zemlar2::unwatch_runs(&kRecorder);
        link().on_tick = nullptr;
        AutopilotBoard::TearDown();
    }
    // Runs fn once, at the first idle moment while a run goes.
    void at_first_tick(std::function<void()> fn) {
        auto done = std::make_shared<bool>(false);
        link().on_tick = [fn, done] {
            if (*done || zemlar2::session().run_state == 0) return;
            *done = true;
            fn();
        };
    }
    // run_script, through a hand-over or the end of the program: true when
    // the program ended.
    bool run_through_end(uint64_t limit = 60'000) {
        bool ended = false;
        transfer_testing::run_transfer(
            [&] {
                try {
                    zemlar2::run_autopilot();
                } catch (const platform::ProcessEnd&) {
                    ended = true;
                }
                return 0;
            },
            limit);
        link().messages.clear();
        return ended;
    }
};

struct EndCase {
    const char* what;
    std::vector<std::string> script;
    std::vector<std::pair<uint64_t, std::string>> keys;
    RunEndReason reason;
    int32_t at;
    const char* trace_end;
};

TEST_F(AutopilotEnds, EachWayARunEndsIsRecordedAndTraced) {
    const EndCase cases[] = {
        {"EXI(YES)", {"HAN()", "EXI(YES)"}, {}, RunEndReason::exi, 1, "end: EXI"},
        {"EXI()", {"LAB(99)", "EXI()"}, {}, RunEndReason::exi, 0, "end: EXI"},
        {"after the last command",
         {"LAB(99)", "HAN()"},
         {},
         RunEndReason::last_command,
         -1,
         "end: after the last command"},
        {"a failed wait sends the run to the default error exit",
         {"HAN()", "WMA(\"never\",0)", "HAN()"},
         {},
         RunEndReason::default_error_exit,
         1,
         "end: default error exit at 1"},
        {"the last command passed runs into the default error exit",
         {"HAN()"},
         {},
         RunEndReason::default_error_exit,
         0,
         "end: default error exit at 0"},
        {"BRA to an undeclared label 99",
         {"HAN()", "BRA(99)"},
         {},
         RunEndReason::default_error_exit,
         1,
         "end: default error exit at 1"},
        {"the script's own label 99 is no default error exit",
         {"WMA(\"never\",0)", "HAN()", "LAB(99)", "EXI()"},
         {},
         RunEndReason::exi,
         2,
         "end: EXI"},
        {"ESC with no label 98",
         {"LAB(99)", "LAB(1)", "HAN()", "BRA(1)"},
         {{20, "\x1b"}},
         RunEndReason::escape,
         0,
         "end: ESC"},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        heard = Heard{};
        write_script(drive, c.script);
        Trace trace;
        RunOutcome run = run_script(60'000, c.keys);
        ASSERT_FALSE(run.timed_out);
        ASSERT_FALSE(trace.lines().empty());
        EXPECT_EQ(trace.lines().back(), c.trace_end);
        EXPECT_EQ(zemlar2::last_run_end().reason, c.reason);
        EXPECT_EQ(zemlar2::last_run_end().at, c.at);
        ASSERT_EQ(heard.ends.size(), 1u);
        EXPECT_EQ(heard.ends[0].reason, c.reason);
        EXPECT_FALSE(zemlar2::run_in_progress());
    }
}

// The default error exit's reason stays on the message row with the command
// it came from; the next key gives the row back to the legend.
TEST_F(AutopilotEnds, TheDefaultErrorExitSaysWhereOnTheMessageRowUntilAKey) {
    zemlar2::build_key_legend();
    write_script_with_map(drive, {"HAN()", "", "WMA(\"never\",0)", "HAN()"}, "WHERE.AP");
    (void)run_script();
    const std::string kept = "Default error exit (Label(99)) from command 1, line 3";
    EXPECT_NE(testing_zemlar::console_row(24).find(kept), std::string::npos)
        << testing_zemlar::console_row(24);
    // A redraw of the legend waits for the key...
    zemlar2::draw_status_line(1);
    EXPECT_NE(testing_zemlar::console_row(24).find(kept), std::string::npos);
    // ...which takes the message away.
    platform::console_push_key("x");
    EXPECT_TRUE(zemlar2::poll_keyboard());
    EXPECT_EQ(zemlar2::statics().message_row_kept, 0);
    EXPECT_EQ(zemlar2::session().status_line_dirty, 1);
    zemlar2::draw_status_line(1);
    EXPECT_EQ(testing_zemlar::console_row(24).find(kept), std::string::npos);
    EXPECT_NE(testing_zemlar::console_row(24).find("f0:AUTO"), std::string::npos)
        << testing_zemlar::console_row(24);
    testing_zemlar::drain_keys();
}

// Another watcher hears every command with its arguments as the command saw
// them, its result and the next command, and the start and the end, with no
// trace written.
TEST_F(AutopilotEnds, ASecondWatcherHearsEveryCommand) {
    write_script(drive, {"SCO(C(1),5)", "PRO(\"n=/C(1)\")", "IF EQU(C(1),5) SPA(P(1),\"x\")",
                         "WNI(1)", "EXI()"});
    (void)run_script();
    ASSERT_EQ(heard.starts, std::vector<uint16_t>{0});
    ASSERT_EQ(heard.commands.size(), 6u);
    struct Expect {
        const char* key;
        uint16_t first;
        std::string text;
        uint16_t result;
        int32_t next;
    };
    const Expect expected[] = {
        {"SCO", 1, "", 1, 1}, {"PRO", 0, "n=5", 1, 2}, {"EQU", 1, "", 1, 3},
        {"SPA", 1, "", 1, 4}, {"WNI", 1, "", 0, 5},    {"EXI", 0, "", 0, -1},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const zemlar2::CommandRan& c = heard.commands[i];
        EXPECT_EQ(c.index, i);
        EXPECT_STREQ(c.key, expected[i].key);
        EXPECT_TRUE(c.ran);
        if (expected[i].text.empty()) {
            EXPECT_EQ(c.arguments[0].value, expected[i].first);
        }
        EXPECT_EQ(heard.texts[i], expected[i].text);
        EXPECT_EQ(c.result, expected[i].result);
        EXPECT_EQ(c.next, expected[i].next);
        EXPECT_EQ(c.source_line, 0);
    }
    // SPA's second argument is a text; EQU's the value 5.
    EXPECT_STREQ(heard.commands[3].arguments[1].text, "x");
    EXPECT_EQ(heard.commands[2].arguments[1].value, 5);
    // WNI waited: the watchers were told once.
    EXPECT_EQ(heard.waits, 1);
    ASSERT_EQ(heard.ends.size(), 1u);
    EXPECT_EQ(heard.ends[0].reason, RunEndReason::exi);
    EXPECT_EQ(heard.ends[0].at, 5);
}

// With AUTO.MAP from the compiler, each command and the end name the script
// line; a map that belongs to other commands is not used.
TEST_F(AutopilotEnds, TheSourceMapNamesTheLines) {
    const std::vector<std::string> script = {"; LINES.AP", "SCO(C(1),2)", "",
                                             "IF EQU(C(1),2) PRO(\"two\")", "EXI()"};
    write_script_with_map(drive, script, "LINES.AP");
    {
        Trace trace;
        (void)run_script();
        EXPECT_EQ(trace.lines(), (std::vector<std::string>{
                                     "run of AUTO.$$$ from 0 (LINES.AP)",
                                     "    0 SCO 1 2 = 1 -> 1 ; line 2",
                                     "    1 EQU 1 2 = 1 -> 2 ; line 4",
                                     "    2 PRO \"two\" = 1 -> 3 ; line 4",
                                     "    3 EXI 0 = 0 -> end ; line 5",
                                     "end: EXI ; line 5",
                                 }));
        EXPECT_EQ(zemlar2::last_run_end().source_line, 5);
    }
    // The same map beside commands that differ in one byte (SCO of 3).
    write_script_with_map(drive, script, "LINES.AP");
    std::string file = read_file(drive, "AUTO.$$$");
    const shared::ExecHeader h = header_of(file);
    file[h.command_window.area_offset + 7] = 3;
    write_file(drive, "AUTO.$$$", file);
    Trace trace;
    (void)run_script();
    ASSERT_GE(trace.lines().size(), 2u);
    EXPECT_EQ(trace.lines()[0], "run of AUTO.$$$ from 0");
    EXPECT_EQ(trace.lines()[1], "    0 SCO 1 3 = 1 -> 1");
}

// The trace keeps its lines in a buffer, written out when the run waits:
// during a wait the file already holds every line before it.
TEST_F(AutopilotEnds, TheTraceIsWrittenOutWhenTheRunWaits) {
    write_script(drive, {"SCO(C(1),4)", "PRO(\"before\")", "WNI(1)", "EXI()"});
    Trace trace;
    std::vector<std::string> during;
    at_first_tick([&] { during = trace.lines(); });
    (void)run_script();
    EXPECT_EQ(during, (std::vector<std::string>{"run of AUTO.$$$ from 0", "    0 SCO 1 4 = 1 -> 1",
                                                "    1 PRO \"before\" = 1 -> 2"}));
    EXPECT_EQ(trace.lines().back(), "end: EXI");
}

// A stop from outside ends the run at once, with its reason; the run's own
// end that follows (in-process, where nothing stops) is not told again.
TEST_F(AutopilotEnds, AStopFromOutsideEndsTheRunWithItsReason) {
    write_script(drive, {"WNI(2)", "EXI()"});
    at_first_tick([] { zemlar2::note_run_stopped(RunEndReason::time_out, 0); });
    Trace trace;
    (void)run_script();
    ASSERT_FALSE(trace.lines().empty());
    EXPECT_EQ(trace.lines().back(), "end: time-out");
    ASSERT_EQ(heard.ends.size(), 1u);
    EXPECT_EQ(heard.ends[0].reason, RunEndReason::time_out);
    EXPECT_EQ(heard.ends[0].at, 0);
    EXPECT_EQ(zemlar2::last_run_end().reason, RunEndReason::time_out);
    // No run, no end.
    zemlar2::note_run_stopped(RunEndReason::signal, SIGTERM);
    EXPECT_EQ(heard.ends.size(), 1u);
    EXPECT_EQ(zemlar2::last_run_end().reason, RunEndReason::time_out);
}

// A termination signal during a run: the program's break routine ends it
// as Quit does, and the run ends with the signal.
TEST_F(AutopilotEnds, ASignalDuringARunEndsItWithTheSignal) {
    fault_testing::stop_handlers_install();
    platform::set_vector(platform::kBreakVector, platform::code_address(zemlar2::break_routine));
    write_script(drive, {"LAB(1)", "WNI(1)", "BRA(1)"});
    at_first_tick([] { raise(SIGTERM); });
    Trace trace;
    EXPECT_TRUE(run_through_end());
    fault_testing::stop_handlers_restore();
    ASSERT_FALSE(trace.lines().empty());
    EXPECT_EQ(trace.lines().back(), "end: signal 15");
    EXPECT_EQ(zemlar2::last_run_end().reason, RunEndReason::signal);
    EXPECT_EQ(zemlar2::last_run_end().signal_number, SIGTERM);
}

// EXE's line comes before the hand-over, with the result 1 and the command
// the run goes on with; the run is in progress until the restart goes on
// with it, and a stop meanwhile ends it.
TEST_F(AutopilotEnds, ExeIsToldBeforeItsHandOver) {
    write_file(drive, "ZEMLAR.BAT", "ZEMLAR2 %1\r\n");
    zemlar2::session().default_drive = 1;
    write_script(drive, {"HAN()", "EXE(\"echo hi\")", "EXI()"});
    Trace trace;
    ASSERT_TRUE(run_through_end());
    const std::vector<std::string> lines = trace.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "    1 EXE \"echo hi\" = 1 -> 2");
    EXPECT_EQ(lines.back(), "hand-over: the run goes on at 2 after the command");
    ASSERT_EQ(heard.hand_overs.size(), 1u);
    EXPECT_EQ(heard.hand_overs[0], (std::pair<std::string, uint16_t>{"echo hi", 2}));
    EXPECT_TRUE(heard.ends.empty());
    EXPECT_TRUE(zemlar2::run_in_progress());
    zemlar2::note_run_stopped(RunEndReason::signal, SIGHUP);
    ASSERT_EQ(heard.ends.size(), 1u);
    EXPECT_EQ(heard.ends[0].at, -1);
    EXPECT_EQ(trace.lines().back(), "end: signal 1");
    EXPECT_FALSE(zemlar2::run_in_progress());
}

}  // namespace
