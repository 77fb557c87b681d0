// The examples of the reference's "Patterns that cost reruns", taken from
// docs/autopilot.md as they stand there and run against a scripted remote:
// what the text says of each is what the run does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "autopilot_support.h"
#include "autopilot_trace.h"
#include "platform/console.h"
#include "platform/process.h"
#include "zemlar2/autopilot/autopilot.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace autopilot_testing;
using testing_zemlar::write_file;

// The script lines of the example marked "<!-- example: NAME -->": the
// indented block that follows the mark, its four blanks taken off.
std::vector<std::string> example(const std::string& name) {
    std::ifstream in(std::string(ZEMLAR_EXAMPLES_DIR) + "/../docs/autopilot.md");
    const std::string mark = "<!-- example: " + name + " -->";
    std::vector<std::string> lines;
    bool found = false;
    for (std::string line; std::getline(in, line);) {
        if (!found) {
            found = line == mark;
            continue;
        }
        if (line.empty() && lines.empty()) continue;
        if (line.compare(0, 4, "    ") != 0) break;
        lines.push_back(line.substr(4));
    }
    EXPECT_TRUE(found) << "no example " << name << " in docs/autopilot.md";
    EXPECT_FALSE(lines.empty()) << name;
    return lines;
}

using AutopilotPatterns = AutopilotBoard;

TEST_F(AutopilotPatterns, LinTakesTheReplyLineOfARemoteThatDoesNotEcho) {
    set_responder([](const std::string& line) {
        return line == "ATI" ? std::string("ZEMLAR MODEM 1.0\r\n") : std::string();
    });
    write_script(drive, example("lin-reply"));
    Trace trace;
    (void)run_script();
    EXPECT_EQ(trace.result_of(1), 0);  // WMA
    EXPECT_EQ(trace.result_of(2), 1);  // SFL(F(1)) ran
    EXPECT_EQ(trace.result_of(3), 1);  // RMA
    EXPECT_EQ(trace.result_of(4), 1);  // SFL(F(2)) ran
}

TEST_F(AutopilotPatterns, WmaIsTrueAsItsTextArrives) {
    set_responder([](const std::string& line) {
        return line == "who" ? std::string("Name: Ada Lovelace\r\n") : std::string();
    });
    write_script(drive, example("wma-early"));
    Trace trace;
    RunOutcome run = run_script();
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(trace.text_of(2), "Name:");
    EXPECT_EQ(trace.result_of(3), 1);
    EXPECT_EQ(trace.text_of(6), "Name: Ada Lovelace");
}

// The loop of WMA alone matches one line over and over without the clock
// moving; ESC ends it.
TEST_F(AutopilotPatterns, ALoopOfWmaAloneMatchesTheSameLineAgain) {
    transfer_testing::peer_send("menu X");
    write_script(drive, example("wma-loop"));
    static int steps = 0;
    steps = 0;
    zemlar2::autopilot_step_hook = [] {
        if (++steps == 3000) platform::console_push_key("\x1b");
    };
    CommandTrace trace;
    RunOutcome run = run_script();
    zemlar2::autopilot_step_hook = nullptr;
    ASSERT_FALSE(run.timed_out);
    EXPECT_GE(trace.results("ADD").size(), 900u);
    // Three lines a pass, and no time for them.
    EXPECT_GE(trace.lines().size(), 2700u);
    EXPECT_LT(run.took, 100u);
}

TEST_F(AutopilotPatterns, AWliBetweenTheMatchesCountsEachLineOnce) {
    transfer_testing::peer_send("a X\r\nb X\r\nc X\r\n");
    write_script(drive, example("wma-loop-cured"));
    CommandTrace trace;
    RunOutcome run = run_script();
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(trace.results("ADD").size(), 3u);
    ASSERT_FALSE(trace.shown().empty());
    EXPECT_EQ(trace.shown().back(), "\n3 lines with X\n");
}

TEST_F(AutopilotPatterns, ALoopWithAWaitOfItsOwnWritesFewLines) {
    transfer_testing::peer_send("menu X");
    write_script(drive, example("loop-with-a-wait"));
    CommandTrace trace;
    RunOutcome run = run_script();
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(trace.results("ADD").size(), 3u);
    // Five lines a pass, one pass a second: against thousands in no time.
    EXPECT_LE(trace.lines().size(), 30u);
    EXPECT_GE(run.took, 300u);
}

TEST_F(AutopilotPatterns, RfrReadsAReadOnlyFile) {
    write_file(drive, "NAMES.TXT", "Ada\r\nGrace\r\n");
    ASSERT_EQ(chmod((drive.folder + "/NAMES.TXT").c_str(), 0444), 0);
    write_script(drive, example("rfr-read-only"));
    Trace trace;
    (void)run_script();
    EXPECT_EQ(trace.result_of(0), 1);
    EXPECT_EQ(trace.result_of(1), 1);
    EXPECT_EQ(trace.text_of(2), "\nFirst name: Ada\n");
}

// Runs AUTO.$$$ through its EXE, and the restarted program after it; the
// trace of the restart. Without ZEMLAR.BAT the EXE is refused instead and
// the first run goes on.
struct ExeRun {
    bool handed_over = false;
    std::vector<std::string> first;
    std::vector<std::string> restarted;
};
ExeRun run_through_exe(const testing_zemlar::Drive& drive, bool batch_file) {
    ExeRun r;
    if (batch_file) write_file(drive, "ZEMLAR.BAT", "ZEMLAR2 %1\r\n");
    zemlar2::session().default_drive = 1;
    {
        Trace trace;
        transfer_testing::run_transfer(
            [&] {
                try {
                    zemlar2::run_autopilot();
                } catch (const platform::ProcessEnd&) {
                    r.handed_over = true;
                }
                return 0;
            },
            6'000);
        r.first = trace.lines();
    }
    if (!r.handed_over) return r;
    // What the command would have written.
    write_file(drive, "NOW.TXT", "Mon Jan  1 12:00:00 2024\n");
    Trace trace;
    (void)testing_zemlar::run_program({"ZEMLAR2", "AUTO"}, {}, 1000);
    r.restarted = trace.lines();
    return r;
}

bool has(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

TEST_F(AutopilotPatterns, IfnBeforeExeRunsItsSecondCommandAfterTheRestartToo) {
    for (bool batch_file : {true, false}) {
        SCOPED_TRACE(batch_file ? "handed over" : "refused");
        std::remove((drive.folder + "/ZEMLAR.BAT").c_str());
        write_script(drive, example("exe-ifn"));
        ExeRun r = run_through_exe(drive, batch_file);
        EXPECT_EQ(r.handed_over, batch_file);
        const std::vector<std::string>& after = batch_file ? r.restarted : r.first;
        EXPECT_TRUE(has(after, "PRO \"\\nThe command was not run.\\n\" = 1")) << after.size();
    }
}

TEST_F(AutopilotPatterns, IfBeforeExeWithABranchTellsTheTwoApart) {
    for (bool batch_file : {true, false}) {
        SCOPED_TRACE(batch_file ? "handed over" : "refused");
        std::remove((drive.folder + "/ZEMLAR.BAT").c_str());
        write_script(drive, example("exe-if"));
        ExeRun r = run_through_exe(drive, batch_file);
        EXPECT_EQ(r.handed_over, batch_file);
        if (batch_file) {
            EXPECT_TRUE(has(r.restarted, "PRO \"\\nIt is Mon Jan  1 12:00:00 2024\\n\" = 1"));
            EXPECT_FALSE(has(r.restarted, "was not run"));
        } else {
            EXPECT_TRUE(has(r.first, "PRO \"\\nThe command was not run.\\n\" = 1"));
            EXPECT_FALSE(has(r.first, "It is"));
        }
    }
}

}  // namespace
