// Command group 1: parameters set, cut and tested, asked from the user, read
// from the remote's reply (FPA), and filled with the time of day, the date
// and the connect time on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "autopilot_support.h"
#include "platform/clock.h"
#include "zemlar2/serial/time_base.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace autopilot_testing;
using testing_zemlar::write_file;
using transfer_testing::link;
using transfer_testing::now;
using zemlar2::session;
using zemlar2::settings;

using AutopilotParameter = AutopilotBoard;

// Keys typed one by one from a virtual time on.
std::vector<std::pair<uint64_t, std::string>> typed(uint64_t at, const std::string& text) {
    // All keys share the same time, so they fall due together and their order in the list is the
    // order of the text. Each is a one-character string of its own, so "Joe\r" makes four entries.
    std::vector<std::pair<uint64_t, std::string>> keys;
    for (char c : text) keys.emplace_back(at, std::string(1, c));
    return keys;
}

// Too long a text is shortened, not refused: 100 characters go in, SPA still gives 1, and LEN of
// the expanded parameter counts 80.
TEST_F(AutopilotParameter, SpaKeepsAtMost80Characters) {
    Trace trace;
    write_script(drive, {"SPA(P(1),\"" + std::string(100, 's') + "\")", "LEN(\"/P(1)\",C(1))",
                         "PRO(\"/C(1)\")", "EXI()"});
    (void)run_script();
    EXPECT_EQ(trace.result_of(0), 1);
    EXPECT_EQ(trace.text_of(2), "80");
}

// TRU keeps what stands before the first match, CUT what stands after it, and PMA only tests. In
// "user=joe;id=7", CUT with "=" stops at the first of the two signs and leaves "joe;id=7"; "i?="
// matches "id=", with ? standing for one character, and leaves "7". Without a match the result is
// 0 and the parameter stays as it was.
TEST_F(AutopilotParameter, TruCutAndPmaWorkOnTheParameterByPattern) {
    struct Case {
        std::string command;
        int result;
        std::string after;
    } kCases[] = {
        {"TRU(P(1),\";\")", 1, "user=joe"},
        {"TRU(P(1),\"user\")", 1, ""},
        {"TRU(P(1),\"#\")", 0, "user=joe;id=7"},
        {"CUT(P(1),\"=\")", 1, "joe;id=7"},
        {"CUT(P(1),\"i?=\")", 1, "7"},
        {"CUT(P(1),\"=7\")", 1, ""},
        {"CUT(P(1),\"#\")", 0, "user=joe;id=7"},
        {"PMA(P(1),\"j?e\")", 1, "user=joe;id=7"},
        {"PMA(P(1),\"joe;x\")", 0, "user=joe;id=7"},
        {"PMA(P(1),\"\")", 1, "user=joe;id=7"},
    };
    for (const Case& c : kCases) {
        Trace trace;
        write_script(drive, {"SPA(P(1),\"user=joe;id=7\")", "IF " + c.command + " PRO(\"met\")",
                             "PRO(\"[/P(1)]\")", "EXI()"});
        (void)run_script();
        // Trace finds commands by their number in the script, not by the order in which they ran.
        // SPA is 0, the tested command 1 and PRO("met") 2, so the final PRO is 3 even when the
        // condition fails and "met" is skipped.
        EXPECT_EQ(trace.result_of(1), c.result) << c.command;
        EXPECT_EQ(trace.text_of(3), "[" + c.after + "]") << c.command;
    }
}

TEST_F(AutopilotParameter, AParameterWithoutASlotReadsEmptyAndKeepsNothing) {
    Trace trace;
    std::string file =
        compile({"SPA(P(2),\"kept?\")", "IF PMA(P(2),\"kept\") PRO(\"found\")", "EXI()"});
    // The map is changed in the compiled bytes: P(2) loses its slot while both commands still name
    // it. SPA then gives 1 all the same, but PMA finds no "kept".
    shared::ExecHeader h = header_of(file);
    h.parameter_map[2] = shared::kNoSlot;
    put_header(file, h);
    write_file(drive, "AUTO.$$$", file);
    (void)run_script();
    EXPECT_EQ(trace.result_of(0), 1);
    EXPECT_EQ(trace.result_of(1), 0);
}

TEST_F(AutopilotParameter, TodGivesTheTimeOfDayAndItsMinutes) {
    struct Case {
        uint32_t hours, minutes, seconds;
        std::string text, minute_count;
    } kCases[] = {
        {9, 5, 7, "09:05:07", "545"},
        {0, 0, 0, "00:00:00", "0"},
        {23, 59, 59, "23:59:59", "1439"},
    };
    for (const Case& c : kCases) {
        // The virtual clock counts hundredths of a second since midnight, so 09:05:07 is 32707 s,
        // or 3270700. It has to be set before the run, which reads it in TOD.
        platform::clock_use_virtual(((c.hours * 60 + c.minutes) * 60 + c.seconds) * 100,
                                    platform::DosDate{2026, 12, 22, 0});
        Trace trace;
        write_script(drive, {"TOD(P(1),C(4))", "PRO(\"/P(1) /C(4)\")", "EXI()"});
        (void)run_script();
        // The counter takes whole minutes since midnight and drops the seconds: 9 * 60 + 5 is 545,
        // and 23:59:59 is still 1439.
        EXPECT_EQ(trace.text_of(1), c.text + " " + c.minute_count);
    }
}

// The year is printed as years since 1900, so 2000 gives 100 and 2026 gives 126. Only the month is
// padded with a blank; the day keeps its zero, as in " 3-05-126".
TEST_F(AutopilotParameter, DatGivesTheDateWithTheMonthsLeadingZeroBlank) {
    struct Case {
        platform::DosDate date;
        std::string text;
    } kCases[] = {
        {{2026, 3, 5, 0}, " 3-05-126"},  // years after 1999 take three digits
        {{2026, 12, 22, 0}, "12-22-126"},
        {{1999, 1, 9, 0}, " 1-09-99"},
        {{2000, 10, 1, 0}, "10-01-100"},
    };
    for (const Case& c : kCases) {
        // Noon, at 360000 hundredths to the hour.
        platform::clock_use_virtual(12 * 360000, c.date);
        Trace trace;
        write_script(drive, {"DAT(P(1))", "PRO(\"[/P(1)]\")", "EXI()"});
        (void)run_script();
        EXPECT_EQ(trace.text_of(1), "[" + c.text + "]");
    }
}

TEST_F(AutopilotParameter, ConGivesTheConnectTime) {
    // Connected for 1 h 2 min 3 s when the run starts; counted on in 5 s steps.
    session().clock_state = 1;
    // With the mark at the present moment no time is owed yet, so the first CON reads exactly the
    // 3723 s set below (3600 + 120 + 3).
    session().clock_mark = zemlar2::time_of_day_hundredths();
    session().connect_seconds = 3723;
    Trace trace;
    write_script(drive, {"CON(P(1),C(2))", "PRO(\"/P(1) /C(2)\")", "WNI(6)", "CON(P(1),C(2))",
                         "PRO(\"/P(1) /C(2)\")", "EXI()"});
    (void)run_script();
    EXPECT_EQ(trace.text_of(1), "01:02:03 3723");
    // Six seconds were waited, but only one full step of 5 s is counted: 3723 + 5 is 3728.
    EXPECT_EQ(trace.text_of(4), "01:02:08 3728");
}

TEST_F(AutopilotParameter, KpaAsksTheUserIntoTheParameter) {
    Trace trace;
    write_script(drive, {"KPA(P(1),\"Your name? \")", "PRO(\"[/P(1)]\")", "EXI()"});
    (void)run_script(60'000, typed(50, "Joe\r"));
    EXPECT_EQ(trace.result_of(0), 1);
    EXPECT_EQ(trace.text_of(1), "[Joe]");
    // The answer stands in the screen copy after the prompt.
    EXPECT_EQ(screen_lines()[1], "Your name? Joe");
}

// The screen line is the tighter limit here, below the 80 characters a parameter can hold. The
// surplus of the 90 keys is dropped, and Return still ends the entry.
TEST_F(AutopilotParameter, KpaTakesNoMoreThanTheLineHolds) {
    Trace trace;
    write_script(drive,
                 {"KPA(P(1),\"Your name? \")", "LEN(\"/P(1)\",C(1))", "PRO(\"/C(1)\")", "EXI()"});
    (void)run_script(60'000, typed(50, std::string(90, 'n') + "\r"));
    // 79 columns less the prompt's 11.
    EXPECT_EQ(trace.text_of(2), "68");
}

TEST_F(AutopilotParameter, KpaWithEscEmptiesTheParameterAndGoesToLabel98) {
    Trace trace;
    write_script(drive, {"SPA(P(1),\"old\")", "KPA(P(1),\"Name? \")", "PRO(\"after\")", "EXI()",
                         "LAB(98)", "PRO(\"[/P(1)]\")", "EXI()"});
    (void)run_script(60'000, {{50, "a"}, {60, "\x1b"}});
    // ESC does not make KPA fail: its result is 1, and the jump shows in the -1 of the PRO behind
    // it, which never ran. Neither the old text nor the typed "a" is left in the parameter.
    EXPECT_EQ(trace.result_of(1), 1);
    EXPECT_EQ(trace.result_of(2), -1);
    EXPECT_EQ(trace.text_of(4), "[]");
}

TEST_F(AutopilotParameter, FpaSendsTheTextAndKeepsTheRepliedLine) {
    struct Case {
        const char* name;
        // Backspace and DEL both take off the last kept character and do nothing on an empty line:
        // "abx", backspace, "c", DEL, "d" leaves "abd". Other control bytes, tab included, are
        // dropped, and 0xC1 without bit 7 is 0x41, "A". Some literals are split because a hex
        // escape would otherwise swallow a following "d" or "b" as another digit.
        std::string reply;
        std::string kept;
    } kCases[] = {
        {"plain", "Hi there\r\n", "Hi there"},
        {"edited",
         "abx\bc\x7f"
         "d\r",
         "abd"},
        {"backspace at the start", "\b\x7fok\r", "ok"},
        {"control bytes dropped",
         "a\x01"
         "b\tc\x1b\r",
         "abc"},
        {"bit 7 cleared", "\xc1\xe2\r", "Ab"},
        {"long", std::string(100, 'L') + "\r", std::string(80, 'L')},
    };
    for (const Case& c : kCases) {
        std::string heard_line;
        // Both captures are references to this pass's variables, so the responder must be replaced
        // before the next pass runs a script.
        set_responder([&heard_line, &c](const std::string& line) {
            heard_line = line;
            return c.reply;
        });
        Trace trace;
        write_script(drive, {"FPA(P(1),\"user?/r\")", "PRO(\"[/P(1)]\")", "EXI()"});
        RunOutcome run = run_script();
        EXPECT_EQ(heard_line, "user?") << c.name;
        EXPECT_EQ(trace.result_of(0), 1) << c.name;
        EXPECT_EQ(trace.text_of(1), "[" + c.kept + "]") << c.name;
        // Under 2 s, in hundredths: the CR ends the reply, not the time limit of about 30 s.
        EXPECT_LT(run.took, 200u) << c.name;
    }
}

// The limit of 80 applies to what is kept, not to what is shown: the 100 characters fill one row
// of 80 and run on for 20 in the next.
TEST_F(AutopilotParameter, FpaShowsALongReplyInFull) {
    set_responder([](const std::string&) { return std::string(100, 'L') + "\r"; });
    write_script(drive, {"FPA(P(1),\"go/r\")", "EXI()"});
    (void)run_script();
    std::vector<std::string> lines = screen_lines();
    EXPECT_EQ(lines[0], std::string(80, 'L'));
    EXPECT_EQ(lines[1], std::string(20, 'L'));
}

TEST_F(AutopilotParameter, FpaWithoutAReplyGivesUpAfterTheDefaultTime) {
    Trace trace;
    // Labels take no command number, so the PRO after LAB(99) is command 2.
    write_script(drive, {"SPA(P(1),\"old\")", "FPA(P(1),\"hello?/r\")", "LAB(99)",
                         "PRO(\"[/P(1)]\")", "EXI()"});
    RunOutcome run = run_script();
    EXPECT_EQ(remote_heard(), "hello?\r");
    EXPECT_EQ(trace.result_of(1), 0);
    EXPECT_EQ(trace.text_of(2), "[]");
    // More than 30 whole seconds after the text went out.
    EXPECT_GE(run.took, 3100u);
    // The upper bound leaves 0.4 s beyond the 31 s, so a wait that runs a second too long fails as
    // well.
    EXPECT_LE(run.took, 3140u);
}

// The reply has no CR, so FPA is still collecting when ESC comes at 150. It gives 0, unlike KPA on
// ESC, discards "half a li" and goes to label 98; staying in line would have met EXI.
TEST_F(AutopilotParameter, FpaWithAHalfReplyAndEscLeavesNothingBehind) {
    Trace trace;
    transfer_testing::peer_send("half a li", 50);
    write_script(drive,
                 {"FPA(P(1),\"hello?/r\")", "EXI()", "LAB(98)", "PRO(\"[/P(1)]\")", "EXI()"});
    RunOutcome run = run_script(60'000, {{150, "\x1b"}});
    EXPECT_EQ(trace.result_of(0), 0);
    EXPECT_LT(run.took, 200u);
    EXPECT_EQ(trace.text_of(2), "[]");
}

TEST_F(AutopilotParameter, FpaFirstLetsTheQueuedKeysGoForUpTo5Seconds) {
    // 200 ms after each key: 40 queued keys would take 8 s.
    settings().char_delay_ms = 200;
    // The reply comes after the pause that follows our CR.
    set_responder([](const std::string&) {
        transfer_testing::peer_send("yes\r", 50);
        return std::string();
    });
    Trace trace;
    // The link stamps bytes with absolute clock times, so the start is subtracted to get the time
    // within the run.
    const uint64_t start = now();
    write_script(drive, {"LIN(\"" + std::string(40, 'k') + "\",NO)", "FPA(P(1),\"go/r\")",
                         "PRO(\"[/P(1)]\")", "EXI()"});
    (void)run_script();
    EXPECT_EQ(trace.text_of(2), "[yes]");
    uint64_t text_at = 0;
    // The queued keys are all "k", so the "g" can only come from FPA's "go". If it was never sent,
    // text_at stays 0 and the lower bound fails.
    for (const transfer_testing::Sent& s : link().from_us)
        if (s.byte == 'g') text_at = s.at - start;
    EXPECT_GE(text_at, 500u);
    EXPECT_LE(text_at, 540u);
    // At 5 s some of the 40 keys are still waiting, and FPA's text goes out ahead of them, so
    // fewer than 40 bytes precede it. A text that is missing fails too, since find then returns
    // npos.
    EXPECT_LT(remote_heard().find("go\r"), 40u);
}

}  // namespace
