// An autopilot run that writes an output file, under a full disk and a
// failed read at every point: the output file ends whole, or every line the
// script was told was written is in it and the command that failed gave
// the script its failure as result 0. Under a hang-up at every service
// point the program ends as Quit does: the output file is closed with its
// end mark and holds every line the script was told was written.
#include <gtest/gtest.h>

#include <string>

#include "autopilot_support.h"
#include "fault_board.h"
#include "fault_support.h"
#include "platform/process.h"
#include "zemlar2/autopilot/output_file.h"

namespace {

using namespace autopilot_testing;
using namespace fault_testing;
using platform::Fault;

const std::string kWritten = "line one\r\nline two\r\nline three\x1a";
// Each command and what it adds to the file when it succeeds.
const std::vector<std::string> kScript = {"WTO(\"out.txt\")",  "WRI(\"line one\")",
                                          "WRI(\"line two\")", "WRI(\"line three\",NO)",
                                          "WTO(\"\")",         "EXI()"};
const std::vector<std::string> kAdds = {"", "line one\r\n", "line two\r\n", "line three", "\x1a"};

class AutopilotFaults : public ::testing::Test {
  protected:
    void TearDown() override {
        platform::faults_off();
        tear_down_autopilot();
    }
    testing_zemlar::Drive drive;
    std::vector<int> results;
    RunOutcome outcome;
};

TEST_F(AutopilotFaults, TheOutputFileHoldsEveryLineTheScriptWasToldOf) {
    const std::string script = compile(kScript);
    Session run{"autopilot output",
                [&] {
                    tear_down_autopilot();
                    drive = set_up_autopilot();
                    testing_zemlar::write_file(drive, "AUTO.$$$", script);
                },
                [&] {
                    Trace trace;
                    outcome = run_script();
                    results.clear();
                    for (int pc = 0; pc < static_cast<int>(kAdds.size()); ++pc)
                        results.push_back(trace.result_of(pc));
                },
                nullptr};
    run.judge = [&](Fault fault, uint32_t) {
        EXPECT_FALSE(outcome.timed_out);
        std::string file = testing_zemlar::read_file(drive, "OUT.TXT");
        if (fault == Fault::none) {
            EXPECT_EQ(file, kWritten);
            for (int r : results) EXPECT_EQ(r, 1);
            return Verdict::whole;
        }
        if (file == kWritten) return Verdict::whole;
        // What the commands that said 1 wrote is all there, in order; the
        // first that said 0 may have left a part of its text.
        std::string kept;
        size_t pc = 0;
        while (pc < kAdds.size() && results[pc] == 1) kept += kAdds[pc++];
        EXPECT_TRUE(is_prefix(kept, file)) << "file " << testing::PrintToString(file);
        // Told by the result of the command that failed, or by the message
        // of a run that could not read its next command.
        bool told = (pc < kAdds.size() && results[pc] == 0) || !outcome.messages.empty();
        // A run that could not start (its execution file unreadable) runs no command.
        bool not_run = results[0] == -1;
        if (not_run) {
            EXPECT_EQ(fault, Fault::read_error);
            EXPECT_FALSE(testing_zemlar::file_exists(drive, "OUT.TXT"));
            EXPECT_FALSE(outcome.messages.empty());
        } else {
            EXPECT_TRUE(told) << "file " << testing::PrintToString(file);
            EXPECT_TRUE(is_prefix(file, kept + (pc < kAdds.size() ? kAdds[pc] : "")));
        }
        return Verdict::reported;
    };
    EXPECT_GT(sweep(run, {kDiskFull, kReadError}), 0);
}

// WTO("") that could not put the end mark on the file says 0 to the script.
TEST_F(AutopilotFaults, ClosingWithoutRoomForTheEndMarkFails) {
    drive = set_up_autopilot();
    write_script(drive, {"WTO(\"out.txt\")", "WRI(\"kept\")", "WTO(\"\")", "EXI()"});
    Trace trace;
    platform::faults_arm(Fault::disk_full, 3);  // text, line end, then the ^Z
    (void)run_script();
    platform::faults_off();
    EXPECT_EQ(trace.result_of(1), 1);
    EXPECT_EQ(trace.result_of(2), 0);
    EXPECT_EQ(testing_zemlar::read_file(drive, "OUT.TXT"), "kept\r\n");
}

// The machine's stop-signal handlers; each run puts the program's break
// routine in place, as its start does.
class AutopilotHangUps : public AutopilotFaults {
  protected:
    void SetUp() override { stop_handlers_install(); }
    void TearDown() override {
        AutopilotFaults::TearDown();
        stop_handlers_restore();
    }
    BoardState found;  // the board before the program took the port
    bool ended = false;
};

TEST_F(AutopilotHangUps, TheOutputFileIsClosedWithEveryLineTheScriptWasToldOf) {
    const std::string script = compile(kScript);
    Session run{"autopilot output",
                [&] {
                    // The last run's end is over with it, as the batch processor takes it.
                    platform::stop_request_reset();
                    tear_down_autopilot();
                    found = board_state();
                    drive = set_up_autopilot();
                    testing_zemlar::write_file(drive, "AUTO.$$$", script);
                    break_routine_in_place();
                },
                [&] {
                    Trace trace;
                    ended = ended_by_break([&] { outcome = run_script(); });
                    results.clear();
                    for (int pc = 0; pc < static_cast<int>(kAdds.size()); ++pc)
                        results.push_back(trace.result_of(pc));
                },
                nullptr};
    run.judge = [&](Fault fault, uint32_t) {
        std::string file = testing_zemlar::read_file(drive, "OUT.TXT");
        // A run that was over before the signal's console call is whole.
        if (fault == Fault::none || !ended) {
            EXPECT_FALSE(ended);
            EXPECT_FALSE(outcome.timed_out);
            EXPECT_EQ(file, kWritten);
            return Verdict::whole;
        }
        // The commands that said 1, and perhaps the one the end cut short
        // after it had done its work, then the end mark the close adds
        // (none once WTO("") has closed the file itself).
        std::string kept;
        size_t pc = 0;
        while (pc < kAdds.size() && results[pc] == 1) kept += kAdds[pc++];
        auto closed = [](const std::string& text) {
            return text == kWritten ? text : text + "\x1a";
        };
        if (!testing_zemlar::file_exists(drive, "OUT.TXT")) {
            EXPECT_EQ(pc, 0u) << "the output file was opened, and is gone";
        } else {
            bool kept_whole =
                file == closed(kept) || (pc < kAdds.size() && file == closed(kept + kAdds[pc]));
            EXPECT_TRUE(kept_whole)
                << "file " << testing::PrintToString(file) << ", " << pc << " commands said 1";
        }
        expect_port_put_back(found);
        return Verdict::whole;
    };
    EXPECT_GT(sweep(run, {kHangUp}), 0);
}

}  // namespace
