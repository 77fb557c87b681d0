// Command group 0: sending and saving switched (with the unattended block
// transfers), counters set, counted down and measured, flags tested, texts
// shown and found on the screen, the output and input files, and the run's
// options.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "autopilot_support.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "zemlar2/autopilot/output_file.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/save_file.h"

namespace {

using namespace autopilot_testing;
using testing_zemlar::file_exists;
using testing_zemlar::read_file;
using testing_zemlar::write_file;
using transfer_testing::link;
using transfer_testing::now;
using transfer_testing::padded;
using transfer_testing::peer_send;
using zemlar2::session;
using zemlar2::settings;

// Board for scripts that use files, options and transfers. A file opened by WTO stays open when
// the run ends, so this class closes it itself; otherwise it would reach into the next case.
class AutopilotOutput : public AutopilotBoard {
  protected:
    // A board of its own for each case of a table.
    void fresh_board() {
        // The order matters: TearDown first ends what the last case left, then SetUp builds the
        // board again. It has to end with a board that is set up, as gtest calls TearDown once
        // more after the test.
        TearDown();
        SetUp();
    }
    void TearDown() override {
        // Closed before the base class takes its turn, while the board and drive the file belongs
        // to are still there.
        zemlar2::close_output_file();
        AutopilotBoard::TearDown();
    }
};

// The result is 0 just where the counter arrives at zero: 1 gives 0. Counting down from 0 wraps to
// 65535 and counts as not reached, and 256 to 255 shows the borrow from the high byte.
TEST_F(AutopilotOutput, DecCountsDownAndTellsWhetherZeroWasReached) {
    struct Case {
        int start;
        std::string after;
        int result;
    } kCases[] = {{1, "0", 0}, {256, "255", 1}, {0, "65535", 1}, {2, "1", 1}};
    for (const Case& c : kCases) {
        Trace trace;
        // Label 99 stands next, so the run goes on whatever DEC gives.
        write_script(drive, {"SCO(C(1)," + std::to_string(c.start) + ")", "DEC(C(1))", "LAB(99)",
                             "PRO(\"/C(1)\")", "EXI()"});
        (void)run_script();
        // Commands are numbered from 0 and a label takes no number: SCO is 0, DEC is 1 and PRO is
        // 2. The other tests index their results in the same way, with IF and its command counting
        // as two.
        EXPECT_EQ(trace.result_of(1), c.result) << c.start;
        EXPECT_EQ(trace.text_of(2), c.after) << c.start;
    }
}

// C(2) takes 42 from C(1) before C(1) is set again, so "65535 42" shows that the value was copied
// and the counters are not tied together. 65535 is the largest value for 16 bits.
TEST_F(AutopilotOutput, ScoSetsACounterFromANumberOrAnotherCounter) {
    Trace trace;
    write_script(drive, {"SCO(C(1),42)", "SCO(C(2),C(1))", "SCO(C(1),65535)",
                         "PRO(\"/C(1) /C(2)\")", "EXI()"});
    (void)run_script();
    EXPECT_EQ(trace.result_of(0), 1);
    EXPECT_EQ(trace.text_of(3), "65535 42");
}

TEST_F(AutopilotOutput, FlaGivesTheFlag) {
    Trace trace;
    std::string file = compile({"FLA(F(1))", "FLA(F(9))", "IF FLA(F(2)) PRO(\"set\")", "EXI()"});
    // header_of hands out a copy, so the flags set in it count only after put_header has placed it
    // back in the file's bytes, and that must come before the file is written.
    shared::ExecHeader h = header_of(file);
    h.flags[1] = 1;
    h.flags[9] = 1;
    put_header(file, h);
    write_file(drive, "AUTO.$$$", file);
    (void)run_script();
    EXPECT_EQ(trace.result_of(0), 1);
    EXPECT_EQ(trace.result_of(1), 1);
    EXPECT_EQ(trace.result_of(2), 0);
}

// The length is that of the text after expansion: "/P(1)/P(1)" has ten characters in the script
// but becomes "abcabc", so 6. An empty text gives the result 0, yet still sets the counter, which
// is why C(3) starts at 9 and must end at 0.
TEST_F(AutopilotOutput, LenCountsTheExpandedText) {
    Trace trace;
    write_script(drive, {"SPA(P(1),\"abc\")", "LEN(\"hello\",C(1))", "LEN(\"/P(1)/P(1)\",C(2))",
                         "SCO(C(3),9)", "IF LEN(\"\",C(3)) PRO(\"long\")",
                         "PRO(\"/C(1) /C(2) /C(3)\")", "EXI()"});
    (void)run_script();
    EXPECT_EQ(trace.result_of(1), 1);
    EXPECT_EQ(trace.result_of(2), 1);
    EXPECT_EQ(trace.result_of(4), 0);
    EXPECT_EQ(trace.text_of(6), "5 6 0");
}

// The percent signs would be eaten or filled in if the text were ever used as a format. The two
// line feeds leave the cursor at the start of row 2. The session's lines and the console are both
// checked.
TEST_F(AutopilotOutput, ProShowsTheTextAsItStandsWithEachLfAsANewLine) {
    write_script(drive, {"PRO(\"100%d/n%s done/n\")", "EXI()"});
    (void)run_script();
    std::vector<std::string> lines = screen_lines();
    EXPECT_EQ(lines[0], "100%d");
    EXPECT_EQ(lines[1], "%s done");
    EXPECT_EQ(session().cursor_row, 2);
    EXPECT_EQ(session().cursor_column, 0);
    EXPECT_EQ(platform::console_row_text(1).substr(0, 7), "%s done");
}

TEST_F(AutopilotOutput, OperationsWithoutACommandDoNothing) {
    for (int operation : {0, 4, 8, 9}) {
        Trace trace;
        std::string file = compile({"PRO(\"shown\")", "EXI()"});
        shared::ExecHeader h = header_of(file);
        // Puts the operation number straight into the compiled record of command 0, which stands
        // at the start of the command area, so the field's offset is enough to find it. A script
        // line could not name such an operation.
        file[h.command_window.area_offset + offsetof(shared::ExecCommand, operation)] =
            static_cast<char>(operation);
        write_file(drive, "AUTO.$$$", file);
        (void)run_script();
        // Such a command counts as done, with the result 1, but the text that belonged to it must
        // not appear.
        EXPECT_EQ(trace.result_of(0), 1) << operation;
        EXPECT_EQ(screen_lines()[0], "") << operation;
    }
}

// The script leaves alpha, beta and gamma on rows 0 to 2 with the cursor on row 2. The count
// includes the cursor's row: 3 reaches alpha on row 0, 2 stops at beta and misses it. The ? stands
// for one character. A hit puts the line's text in parameter 9, a miss leaves it empty.
TEST_F(AutopilotOutput, RmaSearchesTheLastLinesUpToRowZero) {
    struct Case {
        std::string script;
        int result;
        std::string parameter_9;
    } kCases[] = {
        {"RMA(\"alpha\",3)", 1, "alpha one"},
        {"RMA(\"alpha\",2)", 0, ""},
        {"RMA(\"gam?a\",1)", 1, "gamma three"},
        {"RMA(\"beta\",2)", 1, "beta two"},
        // No lines at all.
        {"RMA(\"gamma\",0)", 0, ""},
        // Far more lines than stand above the cursor: row 0 is the last;
        // the ring's line above it is not searched.
        {"RMA(\"hidden\",50)", 0, ""},
        {"RMA(\"alpha\",50)", 1, "alpha one"},
    };
    for (const Case& c : kCases) {
        // Planted in the last line of the ring, which a search wrapping past row 0 would come to
        // next. It is set in each round because fresh_board builds the board anew.
        std::strcpy(session().screen_copy[zemlar2::kScreenLines - 1], "hidden");
        Trace trace;
        write_script(drive, {"PRO(\"alpha one/nbeta two/ngamma three\")", c.script, "LAB(99)",
                             "PRO(\"[/P(9)]\")", "EXI()"});
        (void)run_script();
        EXPECT_EQ(trace.result_of(1), c.result) << c.script;
        EXPECT_EQ(trace.text_of(2), "[" + c.parameter_9 + "]") << c.script;
        fresh_board();
    }
}

// A ^Z at the end of the old file must give way to the new text, or a reader would stop before it.
// WRI ends its text with CR LF unless NO is given, so "tail" stands directly before the closing
// ^Z.
TEST_F(AutopilotOutput, WtoAndWriAppendOverAFinalCtrlZ) {
    struct Case {
        const char* before;  // nullptr: no file
        const char* after;
    } kCases[] = {
        {"old\r\n\x1a", "old\r\nnew\r\ntail\x1a"},
        {"old", "oldnew\r\ntail\x1a"},
        {"", "new\r\ntail\x1a"},
        {nullptr, "new\r\ntail\x1a"},
    };
    for (const Case& c : kCases) {
        if (c.before) write_file(drive, "OUT.TXT", c.before);
        Trace trace;
        write_script(drive, {"WTO(\"out.txt\")", "WRI(\"new\")", "WRI(\"tail\",NO)", "EXI()"});
        (void)run_script();
        EXPECT_EQ(trace.result_of(0), 1);
        EXPECT_EQ(trace.result_of(1), 1);
        EXPECT_EQ(trace.result_of(2), 1);
        // The output file outlives the run.
        EXPECT_STREQ(session().output_file_name, "out.txt");
        // The file is closed before it is read, so that the comparison sees it finished, with its
        // ^Z.
        zemlar2::close_output_file();
        EXPECT_EQ(read_file(drive, "OUT.TXT"), c.after);
        fresh_board();
    }
}

// The names cover lower case, a drive prefix, a ready file and the running script itself. The last
// is too long: DOS would cut it to ABCDEFGH.TXT, so that file must not appear either.
TEST_F(AutopilotOutput, WtoRefusesTheSystemsOwnFilesAndLongNames) {
    for (const char* name : {"ZEMLAR.BAT", "zemlar.sav", "ZEMLAR.CNF", "AUTO.$$$", "X.RDY",
                             "A:ZEMLAR.BAT", "ABCDEFGH.TXTXXXXXX"}) {
        write_file(drive, "ZEMLAR.BAT", "ZEMLAR2 %1\r\n");
        // The compiled bytes are kept to compare after the run, which shows that neither WTO nor
        // the WRI after it touched the file being executed.
        std::string script = compile({"IF WTO(\"" + std::string(name) + "\") PRO(\"open\")",
                                      "IF WRI(\"from the remote\") PRO(\"written\")", "LAB(99)"});
        write_file(drive, "AUTO.$$$", script);
        Trace trace;
        (void)run_script();
        EXPECT_EQ(trace.result_of(0), 0) << name;
        EXPECT_EQ(trace.result_of(2), 0) << name;
        EXPECT_EQ(session().output_file_handle, 0) << name;
        EXPECT_EQ(read_file(drive, "ZEMLAR.BAT"), "ZEMLAR2 %1\r\n") << name;
        EXPECT_EQ(read_file(drive, "AUTO.$$$"), script) << name;
        for (const char* absent : {"ZEMLAR.SAV", "ZEMLAR.CNF", "X.RDY", "ABCDEFGH.TXT"})
            EXPECT_FALSE(file_exists(drive, absent)) << name << " " << absent;
    }
}

// Room on drive A: for `free` more bytes than its files take now.
void leave_room(const testing_zemlar::Drive& drive, uint64_t free) {
    uint64_t used = 0;
    // Each file counts in whole clusters of 1024 bytes: one byte takes 1024, 1025 bytes take 2048.
    for (const auto& e : std::filesystem::directory_iterator(drive.folder))
        if (e.is_regular_file()) used += (e.file_size() + 1023) / 1024 * 1024;
    // A failing ASSERT here leaves just this helper, and the calling test goes on with the drive
    // as it was.
    ASSERT_TRUE(platform::dos_map_drive('A', drive.folder, used + free));
}

// A text that a full disk cut short ends its line: what is written once there
// is room again starts on a line of its own. A text that did not get in at all
// leaves the file as it was, so a line the script left open goes on.
TEST_F(AutopilotOutput, ATextCutByAFullDiskEndsItsLine) {
    // Takes four clusters so that deleting it later makes room in the middle of the test, with the
    // output file still open and the drive's size unchanged.
    write_file(drive, "FILL.BIN", std::string(4096, 'f'));
    leave_room(drive, 1024);
    ASSERT_EQ(zemlar2::open_output_file("OUT.TXT"), 1);
    EXPECT_EQ(zemlar2::write_output_text("first", 1), 1);
    // "first" and its CR LF take 7 of the 1024 bytes, so 1017 of the 1100 characters get in. The
    // call gives 0 although part of the text was stored.
    EXPECT_EQ(zemlar2::write_output_text(std::string(1100, 'x').c_str(), 1), 0);
    std::filesystem::remove(drive.folder + "/FILL.BIN");
    EXPECT_EQ(zemlar2::write_output_text("next", 1), 1);
    EXPECT_EQ(zemlar2::write_output_text("and on", 1), 1);
    zemlar2::close_output_file();
    // The CR LF after the x characters belongs to the cut text and could be written only once
    // there was room. Without it "next" would run on behind them.
    EXPECT_EQ(read_file(drive, "OUT.TXT"),
              "first\r\n" + std::string(1024 - 7, 'x') + "\r\nnext\r\nand on\r\n\x1a");

    write_file(drive, "FILL.BIN", std::string(4096, 'f'));
    std::filesystem::remove(drive.folder + "/OUT.TXT");
    leave_room(drive, 1024);
    ASSERT_EQ(zemlar2::open_output_file("OUT.TXT"), 1);
    // Fills the cluster to its last byte and leaves the line open. No byte of "lost" gets in, so
    // no line end is owed and "b" follows the last 'a' directly.
    EXPECT_EQ(zemlar2::write_output_text(std::string(1024, 'a').c_str(), 0), 1);
    EXPECT_EQ(zemlar2::write_output_text("lost", 1), 0);
    std::filesystem::remove(drive.folder + "/FILL.BIN");
    EXPECT_EQ(zemlar2::write_output_text("b", 1), 1);
    zemlar2::close_output_file();
    EXPECT_EQ(read_file(drive, "OUT.TXT"), std::string(1024, 'a') + "b\r\n\x1a");
}

TEST_F(AutopilotOutput, WriWithoutAnOutputFileFails) {
    Trace trace;
    write_script(drive, {"WRI(\"lost\")", "EXI()"});
    (void)run_script();
    EXPECT_EQ(trace.result_of(0), 0);
}

TEST_F(AutopilotOutput, RfrAndRpaReadLinesByPattern) {
    // The literal is split after \x1a because the 'a' of "after" is a hex digit and would become
    // part of the escape. "second" ends with LF alone, and the line behind it must still be found
    // as one of its own.
    write_file(drive, "IN.TXT",
               "first line\r\nsecond\nthird match\r\n\x1a"
               "after the end\r\n");
    Trace trace;
    write_script(drive, {
                            "RFR(\"in.txt\")",                  // 0
                            "RPA(P(1),\"\")",                   // 1
                            "PRO(\"[/P(1)]\")",                 // 2
                            "RPA(P(1),\"mat?h\")",              // 3
                            "PRO(\"[/P(1)]\")",                 // 4
                            "IF RPA(P(1),\"\") PRO(\"more\")",  // 5, 6
                            "PRO(\"[/P(1)]\")",                 // 7
                            "EXI()",
                        });
    (void)run_script();
    EXPECT_EQ(trace.result_of(0), 1);
    // An empty pattern takes the next line whatever it holds; "mat?h" passes over "second" to the
    // first line that matches. Reading goes on from where the last RPA stopped.
    EXPECT_EQ(trace.result_of(1), 1);
    EXPECT_EQ(trace.text_of(2), "[first line]");
    EXPECT_EQ(trace.result_of(3), 1);
    EXPECT_EQ(trace.text_of(4), "[third match]");
    // ^Z ends the file: nothing more, and the parameter is emptied.
    EXPECT_EQ(trace.result_of(5), 0);
    EXPECT_EQ(trace.text_of(7), "[]");
}

TEST_F(AutopilotOutput, RpaCutsALongLineTo80Characters) {
    write_file(drive, "IN.TXT", std::string(100, 'x') + "\r\n");
    Trace trace;
    write_script(drive, {"RFR(\"in.txt\")", "RPA(P(1),\"\")", "LEN(\"/P(1)\",C(1))",
                         "PRO(\"/C(1)\")", "EXI()"});
    (void)run_script();
    EXPECT_EQ(trace.text_of(3), "80");
}

TEST_F(AutopilotOutput, RfrOpensAReadOnlyFile) {
    write_file(drive, "RO.TXT", "only line\r\n");
    // Without write permission an open that also asks for writing fails for an ordinary user, so
    // the result 1 shows that RFR asks for reading alone.
    ASSERT_EQ(chmod((drive.folder + "/RO.TXT").c_str(), 0444), 0);
    Trace trace;
    write_script(drive, {"RFR(\"ro.txt\")", "RPA(P(1),\"\")", "PRO(\"[/P(1)]\")", "EXI()"});
    (void)run_script();
    EXPECT_EQ(trace.result_of(0), 1);
    EXPECT_EQ(trace.text_of(2), "[only line]");
    EXPECT_EQ(read_file(drive, "RO.TXT"), "only line\r\n");
}

// An empty name closes the file and counts as success, while a missing file gives 0. RPA without
// an input file fails and also empties its parameter, so "before" must be gone.
TEST_F(AutopilotOutput, RfrWithAnEmptyOrMissingNameLeavesNoInputFile) {
    write_file(drive, "IN.TXT", "a line\r\n");
    Trace trace;
    write_script(drive, {
                            "RFR(\"in.txt\")",                        // 0
                            "RFR(\"\")",                              // 1: closes it
                            "SPA(P(1),\"before\")",                   // 2
                            "IF RPA(P(1),\"\") PRO(\"read\")",        // 3, 4
                            "PRO(\"[/P(1)]\")",                       // 5
                            "IF RFR(\"missing.txt\") PRO(\"open\")",  // 6, 7
                            "EXI()",
                        });
    (void)run_script();
    EXPECT_EQ(trace.result_of(1), 1);
    EXPECT_EQ(trace.result_of(3), 0);
    EXPECT_EQ(trace.text_of(5), "[]");
    EXPECT_EQ(trace.result_of(6), 0);
}

TEST_F(AutopilotOutput, OptSetsTheRunsOptions) {
    // Both start at 0, so the 1 found after the run comes from the script. The option words are
    // given in lower and mixed case to show that case does not matter.
    settings().echo_received = 0;
    session().print_on = 0;
    write_script(drive, {"OPT(\"echo\",YES)", "OPT(\"Print\",YES)", "EXI()"});
    (void)run_script();
    // These keep what the script set.
    EXPECT_EQ(settings().echo_received, 1);
    EXPECT_EQ(session().print_on, 1);
}

TEST_F(AutopilotOutput, OptXprotHoldsOnlyForTheRun) {
    settings().save_xoff_xon = 1;
    for (bool on : {true, false}) {
        std::vector<int> seen;
        // Notes the setting on each tick, since after the run it is already back at its old value.
        // WNI keeps the run going after OPT, so the last value noted is the one OPT set.
        link().on_tick = [&seen] { seen.push_back(settings().save_xoff_xon); };
        write_script(
            drive, {std::string("OPT(\"XPROT\",") + (on ? "YES" : "NO") + ")", "WNI(1)", "EXI()"});
        (void)run_script();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), on ? 1 : 0);
        EXPECT_EQ(settings().save_xoff_xon, 1);
    }
}

TEST_F(AutopilotOutput, OptBlankShowsBlanksButKeepsTheScreenCopy) {
    write_script(drive, {"PRO(\"seen \")", "OPT(\"BLANK\",YES)", "PRO(\"secret\")", "EXI()"});
    (void)run_script();
    // "seen " was shown before blanking began and stays. The six letters of "secret" come out as
    // spaces on the console, while the session's copy keeps them, so the script can still search
    // them.
    EXPECT_EQ(platform::console_row_text(0).substr(0, 11), "seen       ");
    EXPECT_EQ(screen_lines()[0], "seen secret");
}

TEST_F(AutopilotOutput, OptWithAnUnknownWordWaitsForTheKeysAndChangesNothing) {
    // 100 ms after each of 80 characters: the queue takes longer than OPT
    // waits for it.
    settings().char_delay_ms = 100;
    settings().echo_received = 0;
    settings().save_xoff_xon = 0;
    session().print_on = 0;
    Trace trace;
    write_script(drive,
                 {"LIN(\"" + std::string(80, 'k') + "\",NO)", "OPT(\"BLANKS\",YES)", "EXI()"});
    RunOutcome run = run_script();
    // An unknown word is no failure: the result is 1. The time shows a wait that gives up after
    // about 500 ms, and the counts show that the queue was on its way but not yet empty by then.
    EXPECT_EQ(trace.result_of(1), 1);
    EXPECT_GE(run.took, 500u);
    EXPECT_LE(run.took, 540u);
    EXPECT_LT(remote_heard().size(), 80u);
    EXPECT_GT(remote_heard().size(), 20u);
    EXPECT_EQ(settings().echo_received, 0);
    EXPECT_EQ(session().print_on, 0);
}

// With just four characters to send the wait ends early: under 50 ms against the 500 ms of a queue
// that does not empty in time.
TEST_F(AutopilotOutput, OptGoesOnAsSoonAsTheKeysAreSent) {
    Trace trace;
    write_script(drive, {"LIN(\"abc/r\",NO)", "OPT(\"ECHO\",NO)", "EXI()"});
    RunOutcome run = run_script();
    EXPECT_EQ(remote_heard(), "abc\r");
    EXPECT_LT(run.took, 50u);
}

TEST_F(AutopilotOutput, SenWithBlockTransferSendsTheFileAndClosesIt) {
    settings().send_block_transfer = 1;
    const std::string content = transfer_testing::random_bytes(300, 7);
    transfer_testing::open_send_file(drive, "UP.BIN", content);
    transfer_testing::PeerReceiver receiver;
    // The receiver has to be in place before the run, because SEN carries out the whole transfer
    // before the script goes on.
    transfer_testing::attach_receiver(receiver);
    Trace trace;
    write_script(drive, {"SEN(YES)", "EXI()"});
    RunOutcome run = run_script();
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(trace.result_of(0), 1);
    // The protocol moves whole blocks, so the receiver's file is the content filled up to a
    // block's end. The script never says SEN(NO): the handle and the switch must be cleared by the
    // transfer itself.
    EXPECT_EQ(receiver.file, padded(content));
    EXPECT_EQ(session().send_file_handle, 0);
    EXPECT_EQ(session().sending, 0);
}

TEST_F(AutopilotOutput, SenWithBlockTransferAndNoReceiverFailsAndClosesTheFile) {
    settings().send_block_transfer = 1;
    transfer_testing::open_send_file(drive, "UP.BIN", "data");
    Trace trace;
    write_script(drive, {"SEN(YES)", "LAB(99)", "EXI()"});
    // SEN has to give up by itself within this limit. Label 99 takes the failure and lets the
    // script go on to EXI.
    RunOutcome run = run_script(20'000);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(trace.result_of(0), 0);
    EXPECT_EQ(session().send_file_handle, 0);
    EXPECT_EQ(session().sending, 0);
}

TEST_F(AutopilotOutput, SavWithBlockTransferReceivesTheFileAndClosesIt) {
    settings().save_block_transfer = 1;
    transfer_testing::open_save_file("DOWN.BIN");
    transfer_testing::PeerSender sender;
    sender.file = transfer_testing::random_bytes(700, 3);
    transfer_testing::attach_sender(sender);
    Trace trace;
    write_script(drive, {"SAV(YES)", "EXI()"});
    RunOutcome run = run_script();
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(trace.result_of(0), 1);
    // What is saved includes the filling of the last block, as the 700 bytes sent do not come with
    // their true length.
    EXPECT_EQ(read_file(drive, "DOWN.BIN"), padded(sender.file));
    EXPECT_EQ(session().save_file_handle, 0);
    EXPECT_EQ(session().capture_on, 0);
}

TEST_F(AutopilotOutput, SavAndSenSwitchTextCaptureAndTextSend) {
    transfer_testing::open_save_file("CAP.TXT");
    transfer_testing::open_send_file(drive, "UP.TXT", "typed\r\n");
    settings().wait_char = 0;
    peer_send("captured", 50);
    Trace trace;
    write_script(drive, {"SAV(YES)", "SEN(YES)", "WNI(2)", "SAV(NO)", "SEN(NO)", "EXI()"});
    (void)run_script();
    // Command 2 is the wait and its result does not matter here. The others give 1 both for
    // switching on and for switching off.
    for (int pc : {0, 1, 3, 4}) EXPECT_EQ(trace.result_of(pc), 1) << pc;
    // The CR of the file's line goes out, its LF does not.
    EXPECT_EQ(remote_heard(), "typed\r");
    EXPECT_EQ(session().capture_on, 0);
    EXPECT_EQ(session().sending, 0);
    // Captured text may still be in memory after SAV(NO), as the save file stays open, so it is
    // flushed before the file is read.
    ASSERT_TRUE(zemlar2::save_flush());
    EXPECT_EQ(read_file(drive, "CAP.TXT"), "captured");
}

TEST_F(AutopilotOutput, SavAndSenWithoutAFileChangeNothing) {
    Trace trace;
    write_script(drive, {"SAV(YES)", "SEN(YES)", "EXI()"});
    (void)run_script();
    // Having no file is not a failure to the script: both commands give 1, but the switches have
    // to stay off, since there is nothing to write to or read from.
    EXPECT_EQ(trace.result_of(0), 1);
    EXPECT_EQ(trace.result_of(1), 1);
    EXPECT_EQ(session().capture_on, 0);
    EXPECT_EQ(session().sending, 0);
}

}  // namespace
