// The autopilot's waits (group 2) and the wait loop under them, on the
// virtual clock against a scripted remote: times, the tests each wait makes,
// what the loop does meanwhile (received bytes shown, queued keys sent) and
// ESC.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "autopilot_support.h"
#include "platform/lines.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace autopilot_testing;
using platform::LinePort;
using testing_zemlar::read_file;
using testing_zemlar::write_file;
using transfer_testing::link;
using transfer_testing::now;
using transfer_testing::peer_send;
using zemlar2::session;
using zemlar2::settings;

// A board of its own for each case of a table: nothing scheduled on the
// line or left on the screen by the case before.
class AutopilotWait : public AutopilotBoard {
  protected:
    void fresh_board() {
        TearDown();
        SetUp();
    }
    // Runs the one wait; its result, and from at_least to at_most hundredths.
    void expect_wait(const std::string& wait, int result, uint64_t at_least, uint64_t at_most,
                     const std::string& label) {
        Trace trace;
        write_script(drive, {wait, "LAB(99)"});
        RunOutcome run = run_script();
        EXPECT_FALSE(run.timed_out) << label;
        EXPECT_EQ(trace.result_of(0), result) << label;
        EXPECT_GE(run.took, at_least) << label;
        EXPECT_LE(run.took, at_most) << label;
    }
};

void carrier(bool on) {
    platform::scripted_set_modem(LinePort::b, platform::ModemInputs{on, true, true});
}

// The carrier as a list of (virtual hundredths from now, on) changes.
void carrier_changes(std::vector<std::pair<uint64_t, bool>> changes) {
    const uint64_t start = now();
    link().on_tick = [start, changes, next = size_t{0}]() mutable {
        while (next < changes.size() && now() - start >= changes[next].first)
            carrier(changes[next++].second);
    };
}

TEST_F(AutopilotWait, TimesAreWholeSecondsOnTheVirtualClock) {
    struct Case {
        std::string script;
        uint64_t at_least, at_most;  // hundredths
    } kCases[] = {
        // A blank time is the default time, 30 s unless TIM changed it.
        {"WNI()", 3000, 3020},
        {"WNI(2)", 200, 220},
        // No time at all: the test is made once.
        {"WNI(0)", 0, 5},
        {"WMA(\"never shown\",0)", 0, 5},
        {"WMA(\"never shown\",3)", 300, 320},
        {"WLI(1,0)", 0, 5},
        {"WID(1,0)", 0, 5},
        {"WSE(0)", 0, 5},
    };
    // WSE with nothing being sent is met at once; the others time out.
    for (const Case& c : kCases)
        expect_wait(c.script, c.script == "WSE(0)" ? 1 : 0, c.at_least, c.at_most, c.script);
}

TEST_F(AutopilotWait, EscEndsAWaitAndGoesToLabel98) {
    Trace trace;
    write_script(drive,
                 {"WNI(20)", "PRO(\"after\")", "EXI()", "LAB(98)", "PRO(\"escaped\")", "EXI()"});
    RunOutcome run = run_script(60'000, {{300, "\x1b"}});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(trace.result_of(0), 0);
    EXPECT_LT(run.took, 400u);
    EXPECT_EQ(trace.result_of(1), -1);
    EXPECT_EQ(trace.text_of(3), "escaped");
}

TEST_F(AutopilotWait, WmaFindsTheTextOnTheCursorLineAndKeepsTheLineInP9) {
    Trace trace;
    peer_send("Welcome\r\nlogin: ", 150);
    write_script(drive, {"WMA(\"log?n:\",10)", "PRO(\"[/P(9)]\")", "EXI()"});
    RunOutcome run = run_script();
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(trace.result_of(0), 1);
    EXPECT_GE(run.took, 150u);
    EXPECT_LT(run.took, 200u);
    // The line as it stood when the text came.
    EXPECT_EQ(trace.text_of(1), "[login:]");
}

TEST_F(AutopilotWait, WmaLooksOnlyAtTheCursorLine) {
    Trace trace;
    // The text stands on a line the cursor has left.
    write_script(drive, {"PRO(\"login:/n\")", "WMA(\"login:\",2)", "EXI()"});
    RunOutcome run = run_script();
    EXPECT_EQ(screen_lines()[0], "login:");
    EXPECT_EQ(trace.result_of(1), 0);
    EXPECT_GE(run.took, 200u);
}

TEST_F(AutopilotWait, WmaReadsUnwrittenCellsOfALineAsBlanks) {
    Trace trace;
    // A line feed alone leaves the cursor's column: the new line starts
    // with cells nothing was written to.
    peer_send("abc\ndef ok", 50);
    write_script(drive, {"WMA(\"def\",5)", "PRO(\"[/P(9)]\")", "EXI()"});
    (void)run_script();
    EXPECT_EQ(trace.result_of(0), 1);
    EXPECT_EQ(trace.text_of(1), "[   def]");
}

TEST_F(AutopilotWait, WliCountsNewScreenLines) {
    struct Case {
        int lines;
        int result;
        uint64_t at_least, at_most;
    } kCases[] = {
        {0, 1, 0, 5},      // met before anything came
        {2, 1, 200, 210},  // the second line begins at 2 s
        {3, 1, 300, 310},  // the third at 3 s
        {4, 0, 500, 520},  // no fourth: the whole 5 s
    };
    for (const Case& c : kCases) {
        peer_send("one\r\n", 100);
        peer_send("two\r\n", 200);
        peer_send("three\r\n", 300);
        const std::string wait = "WLI(" + std::to_string(c.lines) + ",5)";
        expect_wait(wait, c.result, c.at_least, c.at_most, wait);
        fresh_board();
    }
}

TEST_F(AutopilotWait, WliCountsLinesThatScrollTheScreen) {
    // On the last row a new line scrolls: the cursor's row stays, the top moves.
    session().cursor_row = zemlar2::kScreenLines - 1;
    peer_send("one\r\n", 100);
    peer_send("two\r\n", 200);
    expect_wait("WLI(2,5)", 1, 200, 210, "at the bottom");
    EXPECT_EQ(session().cursor_row, zemlar2::kScreenLines - 1);
}

TEST_F(AutopilotWait, WidWaitsForDataAndThenForAQuietLine) {
    struct Case {
        const char* name;
        std::vector<uint64_t> bytes_at;  // hundredths after the start
        int result;
        uint64_t at_least, at_most;
    } kCases[] = {
        // Nothing arrives: the first wait takes the whole time.
        {"silent", {}, 0, 400, 420},
        // A byte at 2 s, then quiet for more than 1 s.
        {"one burst", {200, 210, 220}, 1, 330, 350},
        // Bytes every half second: the line never falls quiet within the
        // second wait's 4 s.
        {"chatty", {100, 150, 200, 250, 300, 350, 400, 450, 500, 550, 600}, 0, 500, 530},
    };
    for (const Case& c : kCases) {
        for (uint64_t at : c.bytes_at) peer_send("x", at);
        expect_wait("WID(1,4)", c.result, c.at_least, c.at_most, c.name);
        fresh_board();
    }
}

TEST_F(AutopilotWait, WcaWantsTheCarrierHeldWithoutABreak) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint64_t, bool>> changes;
        int result;
        uint64_t at_least, at_most;
    } kCases[] = {
        {"no carrier", {{0, false}}, 0, 510, 530},
        // Held from the start: 2 s and a tenth.
        {"carrier", {{0, true}}, 1, 210, 230},
        // Lost for a moment at 1 s: counted again from its return.
        {"a break", {{0, true}, {100, false}, {150, true}}, 1, 360, 390},
        // Comes only at 2 s.
        {"late", {{0, false}, {200, true}}, 1, 410, 440},
    };
    for (const Case& c : kCases) {
        carrier_changes(c.changes);
        expect_wait("WCA(2,5)", c.result, c.at_least, c.at_most, c.name);
        fresh_board();
    }
}

TEST_F(AutopilotWait, ReceivedBytesAreShownWhileWaiting) {
    peer_send("hello there", 50);
    write_script(drive, {"WNI(2)", "EXI()"});
    (void)run_script();
    EXPECT_EQ(screen_lines()[0], "hello there");
}

TEST_F(AutopilotWait, LinTypesItsTextAndWaitsForOneNewLine) {
    // The remote echoes each line it gets.
    set_responder([](const std::string& line) { return line + "\r\n"; });
    Trace trace;
    write_script(drive, {"LIN(\"hello/r\")", "EXI()"});
    RunOutcome run = run_script();
    EXPECT_EQ(remote_heard(), "hello\r");
    EXPECT_EQ(trace.result_of(0), 1);
    EXPECT_LT(run.took, 100u);
    EXPECT_EQ(screen_lines()[0], "hello");
}

TEST_F(AutopilotWait, LinWithoutANewLineGivesUpAfterThreeSeconds) {
    expect_wait("LIN(\"quiet/r\")", 0, 300, 320, "no echo");
    EXPECT_EQ(remote_heard(), "quiet\r");
}

TEST_F(AutopilotWait, LinInHalfDuplexShowsTheTextWithANewLine) {
    settings().full_duplex = 0;
    Trace trace;
    write_script(drive, {"LIN(\"local/r\")", "EXI()"});
    RunOutcome run = run_script();
    EXPECT_EQ(trace.result_of(0), 1);
    EXPECT_LT(run.took, 100u);
    EXPECT_EQ(screen_lines()[0], "local");
    EXPECT_EQ(session().cursor_row, 1);
    EXPECT_EQ(session().cursor_column, 0);
}

TEST_F(AutopilotWait, LinWithoutWaitQueuesTheTextForTheNextWait) {
    Trace trace;
    write_script(drive, {"LIN(\"later/r\",NO)", "PRO(\"x\")", "WNI(1)", "EXI()"});
    (void)run_script();
    EXPECT_EQ(trace.result_of(0), 1);
    EXPECT_EQ(remote_heard(), "later\r");
}

TEST_F(AutopilotWait, LinDropsWhatTheKeyQueueCannotHold) {
    const std::string long_text(100, 'a');
    write_script(drive, {"LIN(\"" + long_text + "\",NO)", "LIN(\"" + long_text + "\",NO)",
                         "LIN(\"" + long_text + "\",NO)", "WNI(15)", "EXI()"});
    (void)run_script();
    // The queue holds 255 keys.
    EXPECT_EQ(remote_heard(), std::string(255, 'a'));
}

TEST_F(AutopilotWait, WseWaitsForTheTextSendToFinish) {
    transfer_testing::open_send_file(drive, "UP.TXT", "line one\r\nline two\r\n");
    settings().wait_char = 0;
    Trace trace;
    write_script(drive, {"SEN(YES)", "WSE(20)", "EXI()"});
    RunOutcome run = run_script();
    EXPECT_EQ(trace.result_of(1), 1);
    EXPECT_LT(run.took, 200u);
    EXPECT_EQ(remote_heard(), "line one\rline two\r");
    EXPECT_EQ(session().send_file_handle, 0);
}

TEST_F(AutopilotWait, WseTimesOutWhileTheSendStillWaits) {
    // The send waits for the remote's CR after each line, which never comes.
    transfer_testing::open_send_file(drive, "UP.TXT", "line one\r\nline two\r\n");
    Trace trace;
    write_script(drive, {"SEN(YES)", "WSE(3)", "LAB(99)"});
    RunOutcome run = run_script();
    EXPECT_EQ(trace.result_of(1), 0);
    EXPECT_GE(run.took, 300u);
    EXPECT_LE(run.took, 320u);
    EXPECT_EQ(remote_heard(), "line one\r");
    EXPECT_EQ(session().sending, 1);
}

// The text send of a wait takes function keys from the KeyQueue as terminal
// mode does; the AUTO key and the script keys must not start a run inside
// the run.
TEST_F(AutopilotWait, AutopilotKeysDuringAWaitStartNoSecondRun) {
    struct Case {
        const char* key;  // as a script escape
        const char* name;
    } kCases[] = {{"/96", "AUTO"}, {"/D7", "F1*"}};
    for (const Case& c : kCases) {
        write_file(drive, "F1GO.RDY", compile({"PRO(\"the other script\")", "EXI()"}));
        transfer_testing::open_send_file(drive, "UP.TXT", "line\r\n");
        settings().wait_char = 0;
        settings().save_xoff_xon = 1;
        const uint16_t memory_top = session().save_memory_top;
        const std::string script = compile({"LIN(\"" + std::string(c.key) + "\",NO)", "SEN(YES)",
                                            "WSE(10)", "PRO(\"done\")", "LAB(99)"});
        write_file(drive, "AUTO.$$$", script);
        Trace trace;
        RunOutcome run = run_script();
        ASSERT_FALSE(run.timed_out) << c.name;
        std::vector<std::string> lines = trace.lines();
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.front(), "run of AUTO.$$$ from 0") << c.name;
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].find("run of"), std::string::npos) << c.name << ": " << lines[i];
        EXPECT_EQ(trace.text_of(3), "done") << c.name;
        EXPECT_EQ(remote_heard(), "line\r") << c.name;
        EXPECT_EQ(read_file(drive, "AUTO.$$$"), script) << c.name;
        // The run gave back what it took and put the user's settings back.
        EXPECT_EQ(session().save_memory_top, memory_top) << c.name;
        EXPECT_EQ(settings().save_xoff_xon, 1) << c.name;
        fresh_board();
    }
}

// A fast remote on a line with flow control of its own (a pseudo-terminal's
// child, a TCP peer) that takes XOFF for data, while the script writes each
// line it sees to a file. With XPROT the run holds the remote whenever its
// buffer fills, also while every pass of a wait finds a byte waiting (a
// remote with more to say than the script has taken never lets the buffer
// run dry), and the line holds the far end meanwhile: every line reaches the
// file whole and in order, and nothing overflows. The remotes: the report's,
// a line every 50 ms for five minutes; and one whose five minutes of lines
// wait all at once (a listing, or what piled up while it was held).
TEST_F(AutopilotWait, AFastRemoteHeldByXprotNeverOverflows) {
    constexpr int kLines = 5 * 60 * 20;
    struct Case {
        const char* remote;
        uint64_t every;  // hundredths between two lines
    } cases[] = {{"a line every 50 ms", 5}, {"all lines at once", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remote);
        platform::scripted_set_flow_control(LinePort::b, true);
        const uint64_t start = now();
        for (int i = 0; i < kLines; ++i) {
            char line[16];
            std::snprintf(line, sizeof line, "L%08d X\r\n", i);
            platform::scripted_arrive(LinePort::b, start + c.every * static_cast<uint64_t>(i),
                                      line);
        }
        write_script(drive, {"OPT(\"XPROT\",YES)", "WTO(\"OUT.TXT\")", "SCO(C(1),0)", "LAB(1)",
                             "WMA(\" X\",10)", "WRI(\"/P(9) /C(1)\")", "ADD(C(1),1)", "WLI(1,10)",
                             "BRA(1)"});
        // Five minutes on the virtual clock, or until the remote has no more
        // to say and WMA gives up.
        (void)run_script(5 * 60 * 100 + 1500);
        EXPECT_EQ(session().receive_overflows, 0);
        EXPECT_EQ(session().receive_errors, 0);
        const std::string out = read_file(drive, "OUT.TXT");
        int lines = 0, first = -1;
        for (size_t at = 0, end; (end = out.find("\r\n", at)) != std::string::npos; at = end + 2) {
            const std::string line = out.substr(at, end - at);
            int number = -1, count = -1;
            char tail = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "L%8d X %d%c", &number, &count, &tail), 2) << line;
            ASSERT_EQ(line.size(), 12 + std::to_string(count).size()) << line;
            if (first < 0) first = number;
            ASSERT_EQ(number, first + lines) << line;
            ASSERT_EQ(count, lines) << line;
            ++lines;
        }
        // Every line the remote sent after the first the script saw.
        EXPECT_EQ(first + lines, kLines);
        fresh_board();
    }
}

}  // namespace
