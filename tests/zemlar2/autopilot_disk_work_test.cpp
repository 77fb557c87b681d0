// A run's own disk writes do not wait for the line to fall quiet: a write
// on this machine takes no time, so a logging loop runs at the speed of its
// commands, and what the remote sends meanwhile is all there.
#include <gtest/gtest.h>

#include <string>

#include "autopilot_support.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace autopilot_testing;
using testing_zemlar::read_file;

using AutopilotDiskWork = AutopilotBoard;

TEST_F(AutopilotDiskWork, AThousandWriLinesTakeNoTimeAndLoseNothingReceived) {
    // What the remote says while the script writes, captured through OSA.
    std::string said;
    for (int i = 0; i < 40; ++i) said += "remote line " + std::to_string(i) + "\r\n";
    said += "END\r\n";
    transfer_testing::peer_send(said);
    write_script(drive, {"OSA(\"CAP.TXT\")", "SAV(YES)", "WTO(\"LOG.TXT\")", "SCO(C(1),1000)",
                         "LAB(1)", "WRI(\"line /C(1)\")", "IF DEC(C(1)) BRA(1)", "WMA(\"END\",10)",
                         "WTO(\"\")", "OSA(\"\")", "LAB(99)"});
    RunOutcome run = run_script();
    ASSERT_FALSE(run.timed_out);
    // Half a second a line before: 500 s for these.
    EXPECT_LT(run.took, 100u);
    std::string expected;
    for (int n = 1000; n >= 1; --n) expected += "line " + std::to_string(n) + "\r\n";
    EXPECT_EQ(read_file(drive, "LOG.TXT"), expected + "\x1a");
    // All of it up to END, which the script waited for, in order.
    const std::string captured = read_file(drive, "CAP.TXT");
    ASSERT_GE(captured.size(), said.size() - 2);
    EXPECT_EQ(captured.substr(0, said.size() - 2), said.substr(0, said.size() - 2));
    EXPECT_EQ(zemlar2::session().receive_overflows, 0);
}

}  // namespace
