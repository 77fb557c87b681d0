// The interpreter's loop: loading AUTO.$$$, its windows and the memory they
// borrow, string expansion, branches, ESC and label 98, the end of a run,
// and execution files that are damaged or crafted.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "autopilot_support.h"
#include "zemlar2/autopilot/autopilot.h"
#include "zemlar2/startup/data_segment.h"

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
