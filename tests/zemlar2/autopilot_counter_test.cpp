// Command group 3 in runs of real scripts: counter arithmetic and tests,
// flags, the questions to the user, the countdown and the alarm, the save
// and send files, erasing, the screen and slave mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "autopilot_support.h"
#include "autopilot_trace.h"
#include "platform/console.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/display.h"

namespace {

using namespace autopilot_testing;
using testing_zemlar::file_exists;
using testing_zemlar::read_file;
using testing_zemlar::write_file;
using transfer_testing::link;
using transfer_testing::now;
using zemlar2::session;
using zemlar2::settings;

using Texts = std::vector<std::string>;

// Tests here follow one path: write() compiles script lines into the run's file AUTO.$$$ with
// chosen counters and flags, and run() executes that file and returns the texts PRO showed. PRO
// lines thus serve as probes: which texts come back tells which commands were reached and what a
// counter held. The trace and the outcome are left for the test to look at afterwards, and a test
// may go through write() and run() several times, with the session carrying over between the runs.
class CounterGroup : public AutopilotBoard {
  protected:
    // The script as AUTO.$$$ with counters and flags set as given.
    void write(const Texts& lines, const std::vector<std::pair<int, uint16_t>>& counters = {},
               const std::vector<std::pair<int, uint8_t>>& flags = {}) {
        // The start values are patched into the header of the compiled file, so a case can begin
        // at 65535 or with a flag of 200 without script commands that would themselves be under
        // test. Header entry n is what the script calls C(n) or F(n).
        std::string file = compile(lines);
        shared::ExecHeader h = header_of(file);
        for (auto [n, value] : counters) h.counters[n] = value;
        for (auto [n, value] : flags) h.flags[n] = value;
        put_header(file, h);
        write_file(drive, "AUTO.$$$", file);
    }
    // Runs it; what its PRO commands were given.
    Texts run(const std::vector<std::pair<uint64_t, std::string>>& keys = {},
              uint64_t limit = 60'000) {
        // The trace keeps collecting over the runs of one test, so the count taken here is what
        // separates this run's texts from those of earlier cases.
        const size_t before = trace.shown().size();
        // Key times and the limit are in hundredths of a second: the default limit of 60'000 is
        // ten minutes of the run's clock.
        outcome = run_script(limit, keys);
        // EXPECT, not ASSERT: gtest's ASSERT macros return from the function without a value and
        // so don't compile in one that returns Texts.
        EXPECT_FALSE(outcome.timed_out);
        Texts all = trace.shown();
        return Texts(all.begin() + static_cast<long>(before), all.end());
    }
    // Looks within single rows, so a text that wraps onto the next row is not found.
    bool screen_holds(const std::string& text) {
        for (const std::string& line : screen_lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    CommandTrace trace;
    RunOutcome outcome;
};

// ---- counters, flags and their tests ----

TEST_F(CounterGroup, ArithmeticWrapsInSixteenBits) {
    struct Case {
        uint16_t start;
        std::string command;
        std::string result;
    };
    // Results are taken modulo 65536: 5 - 6 gives 65535, and 300 * 300 = 90000 gives 90000 - 65536
    // = 24464. Division drops the remainder, and dividing by 0 gives 0 instead of stopping the
    // run.
    const Case cases[] = {
        {5, "SUB(C(1),6)", "65535"}, {65535, "ADD(C(1),1)", "0"}, {300, "MUL(C(1),300)", "24464"},
        {7, "DIV(C(1),2)", "3"},     {7, "DIV(C(1),0)", "0"},     {40, "ADD(C(1),C(2))", "42"},
    };
    for (const Case& c : cases) {
        // Counter 2 holds 2 throughout; it matters just to the case that adds C(2) to 40.
        write({c.command, "PRO(\"/C(1)\")", "EXI()"}, {{1, c.start}, {2, 2}});
        EXPECT_EQ(run(), Texts{c.result}) << c.command;
    }
}

// 5 - 6 leaves 65535, and the tests compare without a sign. A script therefore can't notice that a
// counter went below zero by asking whether it is less than something small.
TEST_F(CounterGroup, CounterBelowZeroIsGreaterThanFive) {
    write(
        {"SUB(C(1),6)", "IF GRE(C(1),5) PRO(\"greater\")", "IF LES(C(1),5) PRO(\"less\")", "EXI()"},
        {{1, 5}});
    EXPECT_EQ(run(), Texts{"greater"});
}

TEST_F(CounterGroup, TestsCompareUnsignedAndFlagsCombine) {
    struct Case {
        uint16_t counter;
        uint8_t flag1, flag2;
        std::string test;
        bool holds;
    };
    // 65535 would be -1 if compared with a sign, and LES(C(1),1) would then hold. Equal values (7
    // with 7, 0 with 0) satisfy neither GRE nor LES. A flag counts as set at any nonzero value,
    // hence the 9 and the 200.
    const Case cases[] = {
        {5, 0, 0, "EQU(C(1),5)", true},         {5, 0, 0, "EQU(C(1),6)", false},
        {65535, 0, 0, "GRE(C(1),65534)", true}, {65535, 0, 0, "LES(C(1),1)", false},
        {0, 0, 0, "LES(C(1),65535)", true},     {0, 0, 0, "LES(C(1),0)", false},
        {7, 0, 0, "GRE(C(1),7)", false},        {0, 1, 9, "AND(F(1),F(2))", true},
        {0, 1, 0, "AND(F(1),F(2))", false},     {0, 0, 200, "IOR(F(1),F(2))", true},
        {0, 0, 0, "IOR(F(1),F(2))", false},
    };
    for (const Case& c : cases) {
        // The second PRO shows that a test that fails skips just the command behind its IF: the
        // run goes on with the next line and does not branch to the error exit.
        write({"IF " + c.test + " PRO(\"yes\")", "PRO(\"end\")", "EXI()"}, {{1, c.counter}},
              {{1, c.flag1}, {2, c.flag2}});
        // The parentheses around the two-element list keep the preprocessor from taking its comma
        // as the end of a macro argument.
        EXPECT_EQ(run(), c.holds ? (Texts{"yes", "end"}) : Texts{"end"})
            << c.test << " with " << c.counter;
    }
}

TEST_F(CounterGroup, SflSetsAndClearsAFlag) {
    // Giving the same flag twice makes AND or IOR a test of that one flag. F(5) is set from F(4)
    // before F(4) is cleared, and must stay set: SFL copies the value of the moment.
    write({"SFL(F(4),YES)", "IF AND(F(4),F(4)) PRO(\"set\")", "SFL(F(5),F(4))", "SFL(F(4),NO)",
           "IF IOR(F(4),F(4)) PRO(\"still set\")", "IF AND(F(5),F(5)) PRO(\"copied\")", "EXI()"});
    EXPECT_EQ(run(), (Texts{"set", "copied"}));
}

TEST_F(CounterGroup, TimSetsTheDefaultTimeAndCdeTheCharacterDelayOfTheRun) {
    // A known value that differs from the script's 50, so that both the change and the putting
    // back can be seen.
    settings().char_delay_ms = 0;
    uint16_t delay_in_run = 0;
    // The delay has to be sampled while the run goes, since it is restored by the time run()
    // returns. The maximum is kept because ticks before CDE still see 0.
    link().on_tick = [&delay_in_run] {
        delay_in_run = std::max<uint16_t>(delay_in_run, settings().char_delay_ms);
    };
    // ALE works in whole three-second periods: 7 s holds two of them, which makes 600 hundredths.
    write({"TIM(7)", "CDE(50)", "IF ALE(\"\",) PRO(\"key\")", "EXI()"});
    run({}, 20'000);
    // ALE's time left blank is the default time: two bells and 6 s.
    EXPECT_GE(outcome.took, 600u);
    EXPECT_LT(outcome.took, 620u);
    EXPECT_EQ(delay_in_run, 50);
    // The run's delay is put back when it ends.
    EXPECT_EQ(settings().char_delay_ms, 0);
}

// GNU and FIL put a number into counter 1, which starts at 9.
TEST_F(CounterGroup, GnuAndFilPutANumberIntoACounter) {
    // 300 bytes are two full records of 128 and 44 bytes more; the started record counts, so FIL
    // gives 3.
    write_file(drive, "DATA.BIN", std::string(300, 'x'));
    write_file(drive, "EMPTY.TXT", "");
    struct Case {
        std::string command;
        Texts shown;
    };
    // GNU takes the first group of digits and stops at the next other character, so "abc 123x45"
    // gives 123; 70000 - 65536 = 4464. With no digits it fails and leaves the 9 in the counter,
    // while FIL fails with the counter set to 0. The start value 9 keeps these two outcomes apart.
    const Case cases[] = {
        {"GNU(C(1),\"abc 123x45\")", {"yes", "123"}},
        {"GNU(C(1),\"007\")", {"yes", "7"}},
        // 16-bit arithmetic: the number wraps.
        {"GNU(C(1),\"70000\")", {"yes", "4464"}},
        {"GNU(C(1),\"no digits here\")", {"9"}},
        {"GNU(C(1),\"\")", {"9"}},
        // The size in 128-byte records, 0 for an empty or missing file.
        {"FIL(\"DATA.BIN\",C(1))", {"yes", "3"}},
        {"FIL(\"data.bin\",C(1))", {"yes", "3"}},
        {"FIL(\"EMPTY.TXT\",C(1))", {"0"}},
        {"FIL(\"NONE.TXT\",C(1))", {"0"}},
    };
    for (const Case& c : cases) {
        write({"IF " + c.command + " PRO(\"yes\")", "PRO(\"/C(1)\")", "EXI()"}, {{1, 9}});
        EXPECT_EQ(run(), c.shown) << c.command;
    }
}

// ---- questions ----

TEST_F(CounterGroup, QuestionsTakeTheAnswerAndLeaveItOnTheScreen) {
    struct Case {
        Texts script;
        std::string keys;
        Texts shown;
        std::string on_screen;
    };
    // An answer that begins with h is read as hexadecimal: 1F is 31, and the screen then shows the
    // decimal value in place of what was typed. One letter is enough for a yes/no question, in
    // either case, and is shown as the full word.
    const Case cases[] = {
        {{"KCO(C(2),\"How many? \")", "PRO(\"/C(2)\")"}, "42\r", {"42"}, "How many? 42"},
        {{"KCO(C(2),\"How many? \")", "PRO(\"/C(2)\")"}, "h1F\r", {"31"}, "How many? 31"},
        {{"IF ASK(\"Ready? \") PRO(\"yes\")", "PRO(\"end\")"}, "y\r", {"yes", "end"}, "Ready? Yes"},
        {{"IF ASK(\"Ready? \") PRO(\"yes\")", "PRO(\"end\")"}, "NO\r", {"end"}, "Ready? No"},
        {{"KFL(F(3),\"Flag? \")", "IF AND(F(3),F(3)) PRO(\"set\")"}, "Y\r", {"set"}, "Flag? Yes"},
        {{"KFL(F(3),\"Flag? \")", "IF AND(F(3),F(3)) PRO(\"set\")"}, "n\r", {}, "Flag? No"},
    };
    for (const Case& c : cases) {
        Texts script = c.script;
        script.push_back("EXI()");
        // Counter 2 starts at 5 and flag 3 at 1, so an answer that was not stored would show: the
        // "n" case passes only if KFL really clears the flag.
        write(script, {{2, 5}}, {{3, 1}});
        session().setup_modified = 0;
        std::vector<std::pair<uint64_t, std::string>> keys;
        // One key per hundredth from 10 on: "42\r" arrives as 4 at 10, 2 at 11 and RETURN at 12.
        for (size_t i = 0; i < c.keys.size(); ++i) keys.push_back({10 + i, c.keys.substr(i, 1)});
        EXPECT_EQ(run(keys), c.shown) << c.script[0] << " " << c.keys;
        EXPECT_TRUE(screen_holds(c.on_screen)) << c.on_screen;
        // An answer for a counter or a flag is no edit of the setup.
        EXPECT_EQ(session().setup_modified, 0) << c.script[0];
    }
}

TEST_F(CounterGroup, EscAtAQuestionGoesToLabel98OrEndsTheRun) {
    const Texts questions[] = {
        {"KCO(C(2),\"How many? \")"},
        {"IF ASK(\"Ready? \") PRO(\"yes\")"},
        {"KFL(F(3),\"Flag? \")"},
    };
    for (const Texts& question : questions) {
        // Each question is run twice: here with a label 98 to go to, further down without one. The
        // PRO right behind the question must stay silent in both, since ESC leaves the normal
        // path.
        Texts with_label = question;
        for (const char* line :
             {"PRO(\"/C(2) /C(3)\")", "EXI()", "LAB(98)", "PRO(\"escaped /C(2)\")", "EXI()"})
            with_label.push_back(line);
        write(with_label, {{2, 5}}, {{3, 1}});
        // ESC keeps the counter; a yes/no question counts it as No.
        EXPECT_EQ(run({{10, "\x1b"}}), Texts{"escaped 5"}) << question[0];
        Texts without_label = question;
        without_label.push_back("PRO(\"went on\")");
        without_label.push_back("EXI()");
        write(without_label);
        // With no label 98 the run ends on the spot, and not even the default error exit shows its
        // text.
        EXPECT_EQ(run({{10, "\x1b"}}), Texts{}) << question[0];
    }
}

// ---- the countdown and the alarm ----

TEST_F(CounterGroup, DelayOfNothingEndsAtOnce) {
    write({"DEL(0,0)", "PRO(\"after\")", "EXI()"});
    EXPECT_EQ(run(), Texts{"after"});
    EXPECT_LT(outcome.took, 5u);
}

TEST_F(CounterGroup, DelayOfAMinuteCountsDownFrom59Seconds) {
    // Each countdown text and when it first stood on the screen.
    std::vector<std::pair<uint64_t, std::string>> shown;
    const uint64_t start = now();
    // The hook runs in idle hundredths of the run. Repeats of the text last noted are dropped, so
    // the list gets one entry per change of the countdown.
    link().on_tick = [&shown, start] {
        for (const std::string& line : screen_lines()) {
            // Picks out rows of the form hh:mm:ss, where an hour below 10 has a leading blank, as
            // in " 0:00:59".
            if (line.size() != 8 || line[2] != ':' || line[5] != ':') continue;
            if (shown.empty() || shown.back().second != line)
                shown.push_back({now() - start, line});
        }
    };
    write({"DEL(0,1)", "PRO(\"after\")", "EXI()"});
    EXPECT_EQ(run({}, 10'000), Texts{"after"});
    // One minute gives 60 texts, from 59 down to 0: the first second already shows 59, and 0
    // stands for a full second before the delay ends. That makes 60 * 100 = 6000 hundredths.
    ASSERT_EQ(shown.size(), 60u);
    EXPECT_EQ(shown.front().second, " 0:00:59");
    EXPECT_EQ(shown[1].second, " 0:00:58");
    EXPECT_EQ(shown.back().second, " 0:00:00");
    EXPECT_LE(shown.front().first, 2u);
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_NEAR(static_cast<double>(shown[i].first - shown[i - 1].first), 100.0, 2.0) << i;
    EXPECT_GE(outcome.took, 6000u);
    EXPECT_LT(outcome.took, 6010u);
}

TEST_F(CounterGroup, DelayShowsHoursAndMinutesLeft) {
    struct Case {
        std::string command;
        std::string first;
    };
    // The first text is the whole delay less one second. Cut to 16 bits, 72000 minutes would be
    // 6464 and the countdown would start at 107:43:59.
    const Case cases[] = {
        {"DEL(2,30)", " 2:29:59"},
        // 72000 minutes: more than 16 bits hold, and not cut short.
        {"DEL(1200,0)", "1199:59:59"},
    };
    for (const Case& c : cases) {
        std::string first;
        link().on_tick = [&first] {
            // Any row with a colon is taken here, as "1199:59:59" is ten characters long and would
            // not fit a check for eight.
            for (const std::string& line : screen_lines())
                if (first.empty() && line.find(':') != std::string::npos) first = line;
        };
        write({c.command, "EXI()"});
        // RETURN after half a second ends the delay; just its first text matters here.
        run({{50, "\r"}});
        EXPECT_EQ(first, c.first) << c.command;
        // The old countdown would otherwise still stand in the screen copy and be taken for the
        // first text of the next case.
        std::memset(session().screen_copy, 0, sizeof session().screen_copy);
    }
}

TEST_F(CounterGroup, ReturnOrEscEndsTheDelay) {
    const Texts script = {"DEL(0,5)", "PRO(\"ran out\")", "EXI()",
                          "LAB(98)",  "PRO(\"escaped\")", "EXI()"};
    write(script);
    // RETURN: result 0, which sends the run to label 99.
    EXPECT_EQ(run({{500, "\r"}}), Texts{kDefaultErrorExit});
    EXPECT_GE(outcome.took, 500u);
    EXPECT_LT(outcome.took, 700u);
    write(script);
    EXPECT_EQ(run({{500, "\x1b"}}), Texts{"escaped"});
    EXPECT_LT(outcome.took, 510u);
    // Other keys are passed over.
    write(script);
    // The limit must exceed the delay's full five minutes, 30'000 hundredths, because the x does
    // not shorten it.
    EXPECT_EQ(run({{500, "x"}}, 40'000), Texts{"ran out"});
    // The results of the three runs in order: 0 for RETURN, 0 for ESC and 1 for a delay that ran
    // its full time. The two zeros still lead to different places, label 99 and label 98.
    EXPECT_EQ(trace.results("DEL"), (std::vector<int>{0, 0, 1}));
}

// Times the bells by searching the console's host output for BEL characters. Taking the output
// also empties it, so a bell is counted once. A test calls listen_for_bells() before the run,
// which discards earlier output and sets the zero of the clock, and then run_alarm() in place of
// run().
class Alarm : public CounterGroup {
  protected:
    // When each bell rang, from the start of the run (looked at in each
    // idle hundredth, and once more after the run).
    std::vector<uint64_t> bells;
    uint64_t start = 0;
    void listen_for_bells() {
        (void)platform::console_take_host_output();
        start = now();
        link().on_tick = [this] { take_bells(); };
    }
    void take_bells() {
        for (char c : platform::console_take_host_output())
            if (c == '\a') bells.push_back(now() - start);
    }
    Texts run_alarm(const std::vector<std::pair<uint64_t, std::string>>& keys = {}) {
        Texts shown = run(keys);
        // Picks up a bell that rang after the last idle tick, which the hook can no longer see.
        take_bells();
        return shown;
    }
};

TEST_F(Alarm, RingsEveryThreeSecondsUntilTheTimeIsUp) {
    listen_for_bells();
    write({"IF ALE(\"Wake up\",10) PRO(\"key\")", "PRO(\"after\")", "EXI()"});
    EXPECT_EQ(run_alarm(), Texts{"after"});
    // 10 s hold three whole periods: bells at 0, 300 and 600, and the end at 900. The tenth second
    // is dropped, and ALE then gives 0, so its IF does not show "key".
    ASSERT_EQ(bells.size(), 3u);
    EXPECT_LE(bells[0], 1u);
    EXPECT_NEAR(static_cast<double>(bells[1]), 300.0, 2.0);
    EXPECT_NEAR(static_cast<double>(bells[2]), 600.0, 2.0);
    EXPECT_GE(outcome.took, 900u);
    EXPECT_LT(outcome.took, 905u);
    EXPECT_TRUE(screen_holds("Wake up"));
}

TEST_F(Alarm, ATimeBelowThreeRingsOnce) {
    listen_for_bells();
    write({"IF ALE(\"\",1) PRO(\"key\")", "EXI()"});
    EXPECT_EQ(run_alarm(), Texts{});
    EXPECT_EQ(bells.size(), 1u);
    // A time of 1 still lasts a full three-second period, not one second.
    EXPECT_GE(outcome.took, 300u);
    EXPECT_LT(outcome.took, 305u);
}

TEST_F(Alarm, AKeyEndsItAndIsUsedUp) {
    listen_for_bells();
    write({"IF ALE(\"Wake up\",30) PRO(\"key\")", "EXI()"});
    EXPECT_EQ(run_alarm({{400, "x"}}), Texts{"key"});
    // Bells at 0 and 300 come before the key at 400; the one due at 600 must not ring.
    EXPECT_EQ(bells.size(), 2u);
    EXPECT_GE(outcome.took, 400u);
    EXPECT_LT(outcome.took, 410u);
    // The key must be gone from the queue, or it would answer whatever the script asks next.
    EXPECT_FALSE(zemlar2::ring_not_empty(session().key_queue));
}

TEST_F(Alarm, AKeyAlreadyWaitingEndsItAtOnce) {
    listen_for_bells();
    // Queued before the run begins: starting a run does not empty the key queue, so ALE finds the
    // key after its first bell.
    ASSERT_TRUE(zemlar2::ring_put(session().key_queue, 'x'));
    write({"IF ALE(\"Wake up\",30) PRO(\"key\")", "EXI()"});
    EXPECT_EQ(run_alarm(), Texts{"key"});
    EXPECT_EQ(bells.size(), 1u);
    EXPECT_LT(outcome.took, 5u);
    EXPECT_FALSE(zemlar2::ring_not_empty(session().key_queue));
}

// ---- files ----

class ScriptFiles : public CounterGroup {
  protected:
    // The case of the word is what counts: the key legend has SAVE or SEND in capitals while such
    // a file is open and in small letters when it is closed.
    bool saw(const std::string& text) {
        return std::string(session().key_legend).find(text) != std::string::npos;
    }
};

TEST_F(ScriptFiles, OsaCreatesTheSaveFile) {
    write_file(drive, "CAPTURE.TXT", "old capture");
    settings().save_block_transfer = 0;
    write({"IF OSA(\"CAPTURE.TXT\",YES) PRO(\"opened\")", "EXI()"});
    EXPECT_EQ(run(), Texts{"opened"});
    // The save file outlives the run that opened it, which is why a second script can close it
    // below.
    EXPECT_NE(session().save_file_handle, 0);
    EXPECT_STREQ(session().save_file_name, "CAPTURE.TXT");
    EXPECT_EQ(session().save_fill, session().save_buffer_start);
    EXPECT_EQ(settings().save_block_transfer, 1);
    EXPECT_TRUE(saw("SAVE"));
    // The old content is gone as soon as the file is opened, before anything is received.
    EXPECT_EQ(read_file(drive, "CAPTURE.TXT"), "");
    // An empty name closes it (a text save gets its ^Z).
    settings().save_block_transfer = 0;
    write({"IF OSA(\"\") PRO(\"closed\")", "EXI()"});
    EXPECT_EQ(run(), Texts{"closed"});
    EXPECT_EQ(session().save_file_handle, 0);
    EXPECT_TRUE(saw("save"));
    EXPECT_EQ(read_file(drive, "CAPTURE.TXT"), "\x1a");
}

TEST_F(ScriptFiles, OsaRefusesTheSystemsOwnFilesAndTruncatesNothing) {
    mkdir((drive.folder + "/SUBDIR").c_str(), 0755);
    // The names mix upper and lower case, a drive prefix, .RDY files that do and don't exist, and
    // a path too long to be kept. A refusal must come before the file is created, since creating
    // would already empty it.
    const char* const names[] = {"ZEMLAR.CNF", "zemlar.bat", "ZEMLAR.SAV",          "A:AUTO.$$$",
                                 "NEW.RDY",    "OLD.RDY",    "SUBDIR\\LONGNAME.TXT"};
    write_file(drive, "ZEMLAR.CNF", "setups");
    write_file(drive, "ZEMLAR.BAT", "ZEMLAR2 %1\r\n");
    write_file(drive, "ZEMLAR.SAV", "image");
    write_file(drive, "OLD.RDY", "ready");
    for (const char* name : names) {
        // Another save file is open: it is closed all the same.
        transfer_testing::open_save_file("OTHER.TXT");
        write({"IF OSA(\"" + std::string(name) + "\") PRO(\"opened\")", "LAB(99)"});
        // Read before the run, because one of the names is the running script itself, which must
        // come out unchanged byte for byte.
        const std::string script = read_file(drive, "AUTO.$$$");
        EXPECT_EQ(run(), Texts{}) << name;
        EXPECT_EQ(session().save_file_handle, 0) << name;
        EXPECT_EQ(read_file(drive, "AUTO.$$$"), script) << name;
    }
    EXPECT_EQ(read_file(drive, "ZEMLAR.CNF"), "setups");
    EXPECT_EQ(read_file(drive, "ZEMLAR.BAT"), "ZEMLAR2 %1\r\n");
    EXPECT_EQ(read_file(drive, "ZEMLAR.SAV"), "image");
    EXPECT_EQ(read_file(drive, "OLD.RDY"), "ready");
    EXPECT_FALSE(file_exists(drive, "NEW.RDY"));
    EXPECT_FALSE(file_exists(drive, "SUBDIR/LONGNAME.TXT"));
    // Nor may a cut-off form of the long name have been created.
    EXPECT_FALSE(file_exists(drive, "SUBDIR/LONGNAME.T"));
}

TEST_F(ScriptFiles, OseOpensAnExistingSendFile) {
    write_file(drive, "SEND.TXT", "hello");
    settings().send_block_transfer = 0;
    write({"IF OSE(\"SEND.TXT\",YES) PRO(\"opened\")", "EXI()"});
    EXPECT_EQ(run(), Texts{"opened"});
    EXPECT_NE(session().send_file_handle, 0);
    EXPECT_STREQ(session().send_file_name, "SEND.TXT");
    // Opening reads nothing ahead.
    EXPECT_EQ(session().send_read_count, 0);
    EXPECT_EQ(settings().send_block_transfer, 1);
    EXPECT_TRUE(saw("SEND"));
    // A file that is not there: no send file, and the old one is closed.
    write({"IF OSE(\"NONE.TXT\",NO) PRO(\"opened\")", "EXI()"});
    EXPECT_EQ(run(), Texts{});
    EXPECT_EQ(session().send_file_handle, 0);
    EXPECT_STREQ(session().send_file_name, "");
    EXPECT_TRUE(saw("send"));
    // The NO of the failed OSE was not taken over: the setting changes when a file is opened, not
    // when the open is refused.
    EXPECT_EQ(settings().send_block_transfer, 1);
    // A name longer than the kept name holds would reopen another file
    // after a restart: refused.
    mkdir((drive.folder + "/SUBDIR").c_str(), 0755);
    write_file(drive, "SUBDIR/LONGSEND.TXT", "far");
    write({"IF OSE(\"SUBDIR\\LONGSEND.TXT\") PRO(\"opened\")", "EXI()"});
    EXPECT_EQ(run(), Texts{});
    EXPECT_EQ(session().send_file_handle, 0);
    // An empty name closes the file and gives 1.
    write({"OSE(\"SEND.TXT\")", "IF OSE(\"\") PRO(\"closed\")", "EXI()"});
    EXPECT_EQ(run(), Texts{"closed"});
    EXPECT_EQ(session().send_file_handle, 0);
    // Both calls left out the second argument, which counts as NO: the setting stood at 1 before
    // this script.
    EXPECT_EQ(settings().send_block_transfer, 0);
}

TEST_F(ScriptFiles, EraDeletesButNotTheBatchFileOrTheRunningScript) {
    struct Case {
        std::string name;
        std::string file;  // the host file it names, written first
        int result;
        bool kept;
    };
    // Erasing a file that isn't there counts as success. The protected names are recognised in
    // small letters and with a drive or root path in front, and ERA then gives 0 and leaves the
    // file.
    const Case cases[] = {
        {"OLD.TXT", "OLD.TXT", 1, false},
        {"a:old.txt", "OLD.TXT", 1, false},
        {"NONE.TXT", "", 1, false},
        {"ZEMLAR.BAT", "ZEMLAR.BAT", 0, true},
        {"a:zemlar.bat", "ZEMLAR.BAT", 0, true},
        {"AUTO.$$$", "AUTO.$$$", 0, true},
        {"A:\\auto.$$$", "AUTO.$$$", 0, true},
    };
    for (const Case& c : cases) {
        // AUTO.$$$ is left out because write() creates it on the next line.
        if (!c.file.empty() && c.file != "AUTO.$$$") write_file(drive, c.file, "content");
        write({"ERA(\"" + c.name + "\")", "EXI(YES)"});
        run();
        // The trace holds the results of the earlier cases too, so the last one belongs to this
        // case.
        EXPECT_EQ(trace.results("ERA").back(), c.result) << c.name;
        if (!c.file.empty()) {
            EXPECT_EQ(file_exists(drive, c.file), c.kept) << c.name;
        }
    }
}

// ---- the screen and slave mode ----

TEST_F(CounterGroup, ScrEmptiesTheScreenAndItsCopy) {
    // Three rows of old text, so that clearing just the cursor's row would be noticed.
    zemlar2::screen_printf("old line\nanother line\nthird");
    write({"SCR()", "IF ALE(\"new\",1) PRO(\"key\")", "EXI()"});
    run();
    Texts lines = screen_lines();
    EXPECT_EQ(lines[0], "new");
    // Row 24 is left out: it carries the key legend. The screen copy and the console are checked
    // separately, as one could be cleared without the other.
    for (int row = 1; row < 24; ++row) {
        EXPECT_EQ(lines[row], "") << row;
        EXPECT_EQ(platform::console_row_text(row), std::string(80, ' ')) << row;
    }
    EXPECT_EQ(platform::console_row_text(0).substr(0, 4), "new ");
    EXPECT_EQ(session().cursor_row, 0);
    // Column 3 of row 0 is right behind "new", so SCR also put the cursor back to the top left
    // corner.
    EXPECT_EQ(session().cursor_column, 3);
}

TEST_F(CounterGroup, SlaHandsTheLineToACallerUntilDone) {
    int answered = 0;
    // The caller answers the first thing it hears with DONE and then stays silent.
    set_responder([&answered](const std::string&) { return answered++ == 0 ? "DONE\r" : ""; });
    write({"SLA(5)", "IF ALE(\"back in the script\",1) PRO(\"key\")", "EXI()"});
    run();
    // SLA gives 0 here, yet the script goes on with the next command and does not branch to label
    // 99.
    EXPECT_EQ(trace.results("SLA"), std::vector<int>{0});
    EXPECT_NE(remote_heard().find(">DONE"), std::string::npos) << remote_heard();
    // Well before the idle limit: the caller ended it.
    EXPECT_LT(outcome.took, 1000u);
    // The terminal screen is drawn again from its copy, with the legend.
    Texts lines = screen_lines();
    int back = -1;
    for (int row = 0; row < 24; ++row) {
        std::string console = platform::console_row_text(row);
        // Trims the trailing blanks. For a blank row find_last_not_of gives npos, and npos + 1 is
        // 0, so the whole row is erased to "".
        console.erase(console.find_last_not_of(' ') + 1);
        EXPECT_EQ(console, lines[row]) << row;
        if (lines[row] == "back in the script") back = row;
    }
    // Must be above 0, not just found: the row before it is read next.
    ASSERT_GT(back, 0);
    EXPECT_NE(lines[back - 1].find(">DONE"), std::string::npos);
    EXPECT_NE(platform::console_row_text(24).find("AUTO"), std::string::npos);
}

TEST_F(CounterGroup, SlaEndsAtItsIdleLimit) {
    write({"SLA(1)", "PRO(\"after\")", "EXI()"});
    // With no caller answering, SLA(1) gives up after one minute, 6000 hundredths, and the script
    // again continues normally.
    EXPECT_EQ(run({}, 20'000), Texts{"after"});
    EXPECT_GE(outcome.took, 6000u);
    EXPECT_LT(outcome.took, 6200u);
}

}  // namespace
