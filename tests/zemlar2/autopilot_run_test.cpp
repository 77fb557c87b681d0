// The interpreter's loop: loading AUTO.$$$, its windows and the memory they
// borrow, string expansion, branches, ESC and label 98, the end of a run,
// and execution files that are damaged or crafted.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "autopilot_support.h"
#include "platform/console.h"
#include "zemlar2/autopilot/autopilot.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace autopilot_testing;
using testing_zemlar::file_exists;
using testing_zemlar::read_file;
using testing_zemlar::write_file;
using zemlar2::session;

// Parameter n's slot in an execution file's bytes.
void put_parameter(std::string& file, int n, const std::string& text) {
    shared::ExecHeader h = header_of(file);
    ASSERT_NE(h.parameter_map[n], shared::kNoSlot);
    size_t at = shared::kParameterAreaOffset + h.parameter_map[n] * shared::kParameterSlotSize;
    std::memset(file.data() + at, 0, shared::kParameterSlotSize);
    std::memcpy(file.data() + at, text.data(), text.size());
}

using AutopilotRun = AutopilotBoard;

TEST_F(AutopilotRun, TracesEachCommandWithItsArguments) {
    Trace trace;
    write_script(drive, {"PRO(\"a/C(1)b\")", "ADD(C(1),5)", "EXI(YES)"});
    RunOutcome run = run_script();
    ASSERT_FALSE(run.timed_out);
    std::vector<std::string> lines = trace.lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "run of AUTO.$$$ from 0");
    EXPECT_EQ(lines[1], "    0 PRO \"a0b\" = 1 -> 1");
}

TEST_F(AutopilotRun, ParameterHoldingACounterReferenceExpandsTwice) {
    Trace trace;
    std::string file = compile({"PMA(P(3),\"\")", "HAN()", "PRO(\"/P(3)\")", "EXI(YES)"});
    put_parameter(file, 3, "X/C(1)");
    shared::ExecHeader h = header_of(file);
    h.counters[1] = 7;
    put_header(file, h);
    write_file(drive, "AUTO.$$$", file);
    (void)run_script();
    std::vector<std::string> lines = trace.lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3], "    2 PRO \"X7\" = 1 -> 3");
}

}  // namespace

namespace {

// Runs a file as it stands; what the message row and the trace said.
struct Ran {
    RunOutcome run;
    std::vector<std::string> trace;
};

class AutopilotFile : public AutopilotBoard {
  protected:
    Ran run_file(const std::string& file) {
        write_file(drive, "AUTO.$$$", file);
        Trace trace;
        Ran ran;
        ran.run = run_script(6'000);
        ran.trace = trace.lines();
        return ran;
    }
};

bool said(const RunOutcome& run, const std::string& text) {
    for (const std::string& m : run.messages)
        if (m.find(text) != std::string::npos) return true;
    return console_text().find(text) != std::string::npos;
}

TEST_F(AutopilotFile, MissingOrShorterThanItsHeaderIsNoFile) {
    for (const std::string& file : {std::string("absent"), std::string(100, '\0'), std::string()}) {
        if (file == "absent") {
            std::remove((drive.folder + "/AUTO.$$$").c_str());
            RunOutcome run = run_script(6'000);
            EXPECT_TRUE(said(run, "No exececution file"));
            continue;
        }
        Ran ran = run_file(file);
        EXPECT_TRUE(said(ran.run, "No exececution file")) << file.size();
        EXPECT_TRUE(ran.trace.empty());
    }
}

// A header whose windows cannot work as the file says is refused before
// any memory is taken or anything runs.
TEST_F(AutopilotFile, ImpossibleWindowsAreRefused) {
    const std::string good = compile({"PRO(\"x\")", "EXI()"});
    using Change = void (*)(shared::ExecHeader&);
    const Change changes[] = {
        [](shared::ExecHeader& h) { h.parameter_window.size = 0; },
        [](shared::ExecHeader& h) { h.parameter_window.size = 82; },
        [](shared::ExecHeader& h) { h.parameter_window.size = 81 * 11; },
        [](shared::ExecHeader& h) { h.line_table_window.size = 10; },
        [](shared::ExecHeader& h) { h.command_window.size = 8; },
        [](shared::ExecHeader& h) { h.command_window.size = 60'000; },
        [](shared::ExecHeader& h) { h.string_window.size = 12; },
        [](shared::ExecHeader& h) { h.line_store_window.size = 1; },
        [](shared::ExecHeader& h) { h.parameter_map[4] = 3; },
        [](shared::ExecHeader& h) { h.line_count = 129; },
    };
    const uint16_t capacity = session().save_capacity;
    for (size_t i = 0; i < std::size(changes); ++i) {
        std::string file = good;
        shared::ExecHeader h = header_of(file);
        changes[i](h);
        put_header(file, h);
        Ran ran = run_file(file);
        EXPECT_TRUE(said(ran.run, "Invalid execution file -- autopilot aborted.")) << i;
        // Nothing ran: the trace has only the end.
        EXPECT_EQ(
            ran.trace,
            std::vector<std::string>{"end: invalid execution file (its header sets out impossible "
                                     "windows)"})
            << i;
        EXPECT_EQ(session().save_capacity, capacity) << i;
        EXPECT_EQ(session().run_state, 0) << i;
    }
}

TEST_F(AutopilotFile, AGroupAboveNineEndsTheRunWithoutWaiting) {
    std::string file = compile({"HAN()", "PRO(\"after\")"});
    shared::ExecHeader h = header_of(file);
    file[h.command_window.area_offset + 1] = 10;
    Ran ran = run_file(file);
    EXPECT_TRUE(said(ran.run, "Invalid execution file -- autopilot aborted. (command 0)"));
    EXPECT_TRUE(ran.run.messages.empty());
    // The record that could not run has its line, and the run its end.
    EXPECT_EQ(ran.trace,
              (std::vector<std::string>{"run of AUTO.$$$ from 0", "    0 ??? -> end",
                                        "end: invalid execution file (command 0 has group 10)"}));
    EXPECT_EQ(session().run_state, 0);
}

TEST_F(AutopilotFile, ARunThatPassesItsLastCommandEnds) {
    for (uint16_t pc : {uint16_t{2}, uint16_t{9}, uint16_t{0xFFFF}}) {
        std::string file = compile({"LAB(99)", "HAN()", "HAN()"});
        shared::ExecHeader h = header_of(file);
        h.pc = pc;
        put_header(file, h);
        Ran ran = run_file(file);
        EXPECT_FALSE(ran.run.timed_out) << pc;
        ASSERT_EQ(ran.trace.size(), 2u) << pc;
        EXPECT_EQ(ran.trace[1], "end: after the last command");
        EXPECT_EQ(session().run_state, 0);
    }
    // And a run from the start walks off the end after its two commands.
    Ran ran = run_file(compile({"LAB(99)", "HAN()", "HAN()"}));
    ASSERT_EQ(ran.trace.size(), 4u);
    EXPECT_EQ(ran.trace[2], "    1 HAN = 1 -> 2");
    EXPECT_EQ(ran.trace[3], "end: after the last command");
}

// Texts from the file: a length past the string area, a stored line that
// points past the end, a parameter that names itself.
TEST_F(AutopilotFile, ExpansionStaysInsideItsBuffer) {
    {
        std::string file = compile({"HAN()", "PRO(\"abc\")", "EXI(YES)"});
        shared::ExecHeader h = header_of(file);
        file[h.string_window.area_offset] = static_cast<char>(250);
        Ran ran = run_file(file);
        ASSERT_GE(ran.trace.size(), 3u);
        EXPECT_EQ(ran.trace[2].substr(0, 12), "    1 PRO \"a");
    }
    {
        std::string file = compile({"HAN()", "PRO(\"[/L(0)]\")", "EXI(YES)"});
        shared::ExecHeader h = header_of(file);
        h.line_count = 1;
        put_header(file, h);
        file[shared::kLineTableOffset] = static_cast<char>(0xF0);
        file[shared::kLineTableOffset + 1] = static_cast<char>(0xFF);
        Ran ran = run_file(file);
        ASSERT_GE(ran.trace.size(), 3u);
        EXPECT_EQ(ran.trace[2], "    1 PRO \"[]\" = 1 -> 2");
    }
    for (const std::string& self : {std::string("/P(3)"), std::string("ab/P(3)")}) {
        std::string file = compile({"SPA(P(3),\"\")", "PRO(\"</P(3)>\")", "EXI(YES)"});
        put_parameter(file, 3, self);
        Ran ran = run_file(file);
        EXPECT_FALSE(ran.run.timed_out);
        ASSERT_GE(ran.trace.size(), 3u);
        const std::string& line = ran.trace[2];
        EXPECT_EQ(line.substr(0, 12), "    1 PRO \"<") << self;
        // 129 characters at most, quotes and the tail around them.
        EXPECT_LE(line.size(), 11u + 129u + 10u) << line;
    }
}

TEST_F(AutopilotFile, AStoredLineThroughACounterAtTheLineCountIsEmpty) {
    std::string file = compile({"HAN()", "PRO(\"[/L(2)]\")", "EXI(YES)"});
    shared::ExecHeader h = header_of(file);
    h.line_count = 1;
    h.counters[2] = 1;
    put_header(file, h);
    // Line 0 is "zero" at the start of the line store; line 1 would be
    // there too but the count says it is not.
    file += std::string("zero\0one\0", 9);
    file[shared::kLineTableOffset] = 0;
    file[shared::kLineTableOffset + 1] = 0;
    file[shared::kLineTableOffset + 2] = 5;
    file[shared::kLineTableOffset + 3] = 0;
    Ran ran = run_file(file);
    ASSERT_GE(ran.trace.size(), 3u);
    EXPECT_EQ(ran.trace[2], "    1 PRO \"[]\" = 1 -> 2");
    h.counters[2] = 0;
    put_header(file, h);
    ran = run_file(file);
    ASSERT_GE(ran.trace.size(), 3u);
    EXPECT_EQ(ran.trace[2], "    1 PRO \"[zero]\" = 1 -> 2");
}

TEST_F(AutopilotFile, ShortFilesReadAsZerosPastTheirEnd) {
    // Commands cut off in the middle: what is missing reads as zeros (a
    // command that does nothing), never as what the window held before.
    std::string file = compile({"HAN()", "HAN()", "HAN()", "HAN()"});
    shared::ExecHeader h = header_of(file);
    file.resize(h.command_window.area_offset + 9);
    Ran ran = run_file(file);
    EXPECT_FALSE(ran.run.timed_out);
    ASSERT_GE(ran.trace.size(), 3u);
    EXPECT_EQ(ran.trace[2], "    1 ??? = 1 -> 2");
}

TEST_F(AutopilotFile, RunsGiveTheirMemoryBack) {
    const uint16_t capacity = session().save_capacity;
    const uint16_t top = session().save_memory_top;
    write_script(drive, {"SPA(P(1),\"x\")", "SPA(P(2),\"y\")", "HAN()"});
    for (int i = 0; i < 10; ++i) (void)run_script(6'000);
    EXPECT_EQ(session().save_capacity, capacity);
    EXPECT_EQ(session().save_memory_top, top);
    EXPECT_EQ(session().exec_header_address, 0);
}

TEST_F(AutopilotFile, TheRunKeepsTheUsersFlowAndDelaySettings) {
    zemlar2::settings().save_xoff_xon = 1;
    zemlar2::settings().char_delay_ms = 7;
    write_script(drive, {"HAN()"});
    (void)run_script(6'000);
    EXPECT_EQ(zemlar2::settings().save_xoff_xon, 1);
    EXPECT_EQ(zemlar2::settings().char_delay_ms, 7);
}

TEST_F(AutopilotFile, EscBetweenCommandsGoesToLabel98OrEndsTheRun) {
    // Without label 98 the run ends after the command during which ESC came.
    {
        platform::console_push_key("\x1b");
        Ran ran = run_file(compile({"LAB(99)", "LAB(1)", "HAN()", "BRA(1)"}));
        ASSERT_EQ(ran.trace.size(), 3u);
        EXPECT_EQ(ran.trace[1], "    0 HAN = 1 -> end");
        EXPECT_EQ(ran.trace[2], "end: ESC");
    }
    // With label 98, each ESC goes there.
    {
        platform::console_push_key("\x1b");
        std::string file = compile({"LAB(99)", "HAN()", "LAB(98)", "EXI(YES)"});
        EXPECT_EQ(header_of(file).escape_label, 1);
        Ran ran = run_file(file);
        ASSERT_GE(ran.trace.size(), 2u);
        EXPECT_EQ(ran.trace[1], "    0 HAN = 1 -> 1");
    }
}

}  // namespace
