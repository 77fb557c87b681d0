// A run's keyboard prompts with nobody at the keys: each takes one line of
// standard input (its characters, then Return), ESC when the input has ended
// or the prompt wants more than its line, and no other key reaches the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "autopilot_support.h"
#include "autopilot_trace.h"
#include "platform/console_feed.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace autopilot_testing;
using zemlar2::session;

using Texts = std::vector<std::string>;

class PromptLines : public AutopilotBoard {
  protected:
    void TearDown() override {
        platform::feed_reset();
        if (fds[0] >= 0) close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
        AutopilotBoard::TearDown();
    }
    // Standard input holding `text`, ended after it.
    void input(const std::string& text) {
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fds[1]);
        fds[1] = -1;
        platform::feed_prompt_lines(fds[0]);
    }
    Texts run(const Texts& lines) {
        write_script(drive, lines);
        const size_t before = trace.shown().size();
        RunOutcome outcome = run_script(60'000);
        EXPECT_FALSE(outcome.timed_out);
        took = outcome.took;
        Texts all = trace.shown();
        return Texts(all.begin() + static_cast<long>(before), all.end());
    }
    // What is left of standard input after the run.
    std::string rest() {
        std::string left;
        char buffer[256];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
            left.append(buffer, static_cast<size_t>(n));
        return left;
    }
    int fds[2] = {-1, -1};
    uint64_t took = 0;
    CommandTrace trace;
};

TEST_F(PromptLines, EachQuestionTakesItsOwnLine) {
    input("Ada\n42\nyes\nn\nstored line\n");
    EXPECT_EQ(
        run({"KPA(P(1),\"Name?\")", "KCO(C(1),\"Count?\")", "SFL(F(1),NO)", "KFL(F(1),\"Flag?\")",
             "IF ASK(\"Sure?\") PRO(\"asked yes\")", "KLI(\"Line?\")", "SCO(C(2),0)",
             "PRO(\"/P(1) /C(1) /L(2)\")", "IF FLA(F(1)) PRO(\"flag\")", "EXI()"}),
        (Texts{"Ada 42 stored line", "flag"}));
    EXPECT_EQ(rest(), "");
}

TEST_F(PromptLines, TheEndOfTheInputIsEsc) {
    input("only one\n");
    EXPECT_EQ(run({"KPA(P(1),\"First?\")", "KPA(P(2),\"Second?\")", "PRO(\"no 98\")", "EXI()",
                   "LABEL(98)", "PRO(\"ESC after /P(1)\")", "EXI()"}),
              Texts{"ESC after only one"});
}

TEST_F(PromptLines, AnAnswerThePromptRefusesIsItsOnlyLine) {
    // "maybe" is no yes or no: the question asks again and gets ESC, and
    // the next question still has its own line.
    input("maybe\nyes\n");
    EXPECT_EQ(run({"LABEL(1)", "ASK(\"Sure?\")", "PRO(\"after\")", "EXI()", "LABEL(98)",
                   "PRO(\"ESC\")", "IF ASK(\"Again?\") PRO(\"yes now\")", "EXI()"}),
              (Texts{"ESC", "yes now"}));
}

TEST_F(PromptLines, AnAlarmTakesOneKeyAndLeavesNothingForTheRemote) {
    input("wake\nnext\n");
    EXPECT_EQ(run({"IF ALE(\"Alarm\",30) PRO(\"key\")", "KPA(P(1),\"Then?\")", "PRO(\"/P(1)\")",
                   "EXI()"}),
              (Texts{"key", "next"}));
    EXPECT_LT(took, 10u);
    EXPECT_FALSE(zemlar2::ring_not_empty(session().key_queue));
    EXPECT_EQ(remote_heard(), "");
}

TEST_F(PromptLines, ACountdownEndsAtTheLinesReturn) {
    input("any text\n");
    EXPECT_EQ(run({"IFN DEL(0,5) PRO(\"stopped\")", "EXI()"}), Texts{"stopped"});
    EXPECT_LT(took, 100u);
}

TEST_F(PromptLines, NoOtherKeyReachesTheRun) {
    // The run's look for ESC after each command and its waits take nothing
    // of the input: it stays for the prompt that comes.
    input("for the prompt\n");
    EXPECT_EQ(
        run({"WNI(2)", "SCO(C(1),1)", "WNI(1)", "KPA(P(1),\"Now?\")", "PRO(\"/P(1)\")", "EXI()"}),
        Texts{"for the prompt"});
    EXPECT_EQ(remote_heard(), "");
}

}  // namespace
