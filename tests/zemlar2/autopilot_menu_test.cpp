// The Autopilot menu and the ready files, as a user meets them from the main
// menu and from terminal mode's AUTO and F1*-F12* keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "autopilot_support.h"
#include "platform/dos.h"
#include "program_harness.h"

namespace {

using namespace testing_zemlar;

// The one line ZEMLAR.BAT holds as long as nothing was handed to the compiler. After a hand-over
// the compiler's command is expected directly behind it, so the CR LF belongs to the value.
const char kBatchStart[] = "ZEMLAR2 %1\r\n";

// The two typed fields carry their own CR, which ends the input at the prompt. batch_command has
// none, because the test adds the line ends when it puts the expected file together.
struct MenuCase {
    const char* typed_name;
    const char* answer;
    const char* batch_command;
};

TEST(AutopilotMenu, HandsTheScriptToTheCompiler) {
    const MenuCase cases[] = {
        // --map: the compiler writes the script lines for the trace and
        // the run's messages.
        {"LOGIN\r", "N\r", "ZEMCOMP LOGIN --map"},
        {"login.ap\r", "N\r", "ZEMCOMP login --map"},
        {"LOGIN\r", "Y\r", "ZEMCOMP LOGIN /K --map"},
    };
    // A new drive for each case, so that the batch file and the saved state of one case cannot
    // satisfy the checks of the next.
    for (const MenuCase& c : cases) {
        Drive drive = make_drive();
        RunResult run =
            run_program({"ZEMLAR2"}, {{"Help Menu", Typed("5\r")},
                                      {"Enter name of autopilot file:", Typed(c.typed_name)},
                                      {"Create permanent execution file?", Typed(c.answer)}});
        // Handing over means leaving the program, with the batch file going on from there. The
        // files below are worth looking at only once that has happened, hence the ASSERT.
        ASSERT_TRUE(run.ended) << c.typed_name;
        // The whole file is compared, so the order of the batch lines counts too. For "login.ap"
        // the extension goes but the lower case stays: "ZEMCOMP login --map". The answer Y puts /K
        // before --map.
        EXPECT_EQ(read_file(drive, "ZEMLAR.BAT"),
                  std::string(kBatchStart) + c.batch_command + "\r\nA:\r\nZEMLAR\r\n");
        EXPECT_TRUE(file_exists(drive, "ZEMLAR.SAV"));
    }
}

// The ways back are ESC at the name, an empty name, and ESC at the question that follows a name.
// Each must leave the program running at the main menu, with the batch file as it was.
TEST(AutopilotMenu, EscOrAnEmptyNameGoesBack) {
    const std::vector<std::vector<Step>> ways = {
        {{"Help Menu", Typed("5\r")}, {"Enter name of autopilot file:", Key("\x1b")}},
        {{"Help Menu", Typed("5\r")}, {"Enter name of autopilot file:", Typed("\r")}},
        {{"Help Menu", Typed("5\r")},
         {"Enter name of autopilot file:", Typed("X\r")},
         {"Create permanent execution file?", Key("\x1b")}},
    };
    for (const std::vector<Step>& steps : ways) {
        Drive drive = make_drive();
        RunResult run = run_program({"ZEMLAR2"}, steps);
        EXPECT_FALSE(run.ended);
        EXPECT_TRUE(screen_contains("Help Menu"));
        EXPECT_EQ(read_file(drive, "ZEMLAR.BAT"), kBatchStart);
    }
}

// The same keys without LOGIN.RDY on the drive lead to "ZEMCOMP LOGIN --map" and end the program.
// With the ready file there, its bytes go to AUTO.$$$ and the menu comes back without a compile.
TEST(AutopilotMenu, NoWithAReadyFileCopiesItInstead) {
    Drive drive = make_drive();
    std::string ready = autopilot_testing::compile({"PRO(\"ready\")", "EXI()"});
    write_file(drive, "LOGIN.RDY", ready);
    RunResult run = run_program({"ZEMLAR2"}, {{"Help Menu", Typed("5\r")},
                                              {"Enter name of autopilot file:", Typed("LOGIN\r")},
                                              {"Create permanent execution file?", Typed("N\r")}});
    EXPECT_FALSE(run.ended);
    EXPECT_TRUE(screen_contains("Help Menu"));
    EXPECT_EQ(read_file(drive, "AUTO.$$$"), ready);
    EXPECT_EQ(read_file(drive, "ZEMLAR.BAT"), kBatchStart);
}

// LOG* matches both ready files. Their scripts differ, so comparing AUTO.$$$ with LOGA.RDY also
// proves that the file named in the message is the one copied. The message stays until ESC.
TEST(AutopilotMenu, SeveralReadyFilesSayWhichIsUsed) {
    Drive drive = make_drive();
    write_file(drive, "LOGA.RDY", autopilot_testing::compile({"PRO(\"a\")"}));
    write_file(drive, "LOGB.RDY", autopilot_testing::compile({"PRO(\"b\")"}));
    RunResult run =
        run_program({"ZEMLAR2"}, {{"Help Menu", Typed("5\r")},
                                  {"Enter name of autopilot file:", Typed("LOG*\r")},
                                  {"Create permanent execution file?", Typed("N\r")},
                                  {"2 matching files found, using A:LOGA.RDY", Key("\x1b")}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    EXPECT_EQ(read_file(drive, "AUTO.$$$"), read_file(drive, "LOGA.RDY"));
}

TEST(AutopilotKeys, AutoWithoutAnExecutionFileOpensTheMenu) {
    // "none" stands for no AUTO.$$$ at all, the empty string for one of zero bytes. Both have to
    // lead to the prompt for a name instead of a run.
    for (const std::string& content : {std::string("none"), std::string()}) {
        Drive drive = make_drive();
        if (content.empty()) write_file(drive, "AUTO.$$$", "");
        RunResult run = run_program({"ZEMLAR2"}, {{"Help Menu", Typed("1\r")},
                                                  {"AUTO", Key("\x1bJ")},
                                                  {"Enter name of autopilot file:", Key("\x1b")}});
        EXPECT_FALSE(run.stuck) << run.stuck_on;
    }
}

TEST(AutopilotKeys, AFunctionKeyWithoutItsReadyFileSaysSo) {
    Drive drive = make_drive();
    // The key's string is written in two pieces because a hex escape takes all the hex digits that
    // follow it: "\x1b1C" in one piece would be read as one escape, not as ESC, '1', 'C'.
    RunResult run = run_program({"ZEMLAR2"}, {{"Help Menu", Typed("1\r")},
                                              {"AUTO", Key("\x1b"
                                                           "1C")},
                                              {"No F3*.RDY file found", Key("\x1b")}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
}

TEST(AutopilotKeys, AFunctionKeyCopiesAndRunsItsReadyFile) {
    Drive drive = make_drive();
    std::string ready = autopilot_testing::compile({"EXI(YES)"});
    write_file(drive, "F2LOGIN.RDY", ready);
    RunResult run = run_program({"ZEMLAR2"}, {{"Help Menu", Typed("1\r")},
                                              {"AUTO", Key("\x1b"
                                                           "1B")}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    // The copy is what ran: AUTO.$$$ is there and the ready file untouched.
    EXPECT_TRUE(file_exists(drive, "AUTO.$$$"));
    EXPECT_EQ(read_file(drive, "F2LOGIN.RDY"), ready);
}

// A copy the drive has no room for leaves no AUTO.$$$ to run, neither the
// cut copy nor the older script, not even while its message waits for ESC;
// the AUTO key then opens the Autopilot menu.
TEST(AutopilotKeys, ACopyThatFailsLeavesNoExecutionFile) {
    Drive drive = make_drive();
    std::vector<std::string> lines;
    for (int i = 0; i < 400; ++i)
        lines.push_back("PRO(\"line " + std::to_string(i) + " of a script that is long/N\")");
    lines.push_back("EXI()");
    const std::string ready = autopilot_testing::compile(lines);
    // Makes sure that the ready file is bigger than the 8 KB of room left below. With a short
    // script the copy would fit and the test would prove nothing.
    ASSERT_GT(ready.size(), 16'000u);
    write_file(drive, "F1BIG.RDY", ready);
    write_file(drive, "AUTO.$$$", autopilot_testing::compile({"PRO(\"older\")", "EXI()"}));
    // Room for a part of it only.
    const uint64_t used = 1024 + (ready.size() + 1023) / 1024 * 1024 + 1024;
    // Room is counted in clusters of 1024 bytes, so a ready file of 16,001 bytes counts as 16,384.
    // The 8 KB on top let the copy begin but not end, which is the case wanted here.
    ASSERT_TRUE(platform::dos_map_drive('A', drive.folder, used + 8 * 1024));
    // Starts as true, so that the test fails when the step that looks at the drive is never
    // reached.
    bool left_while_told = true;
    // The step for the error message also looks at the drive, since a check after the run could
    // not tell whether a file was there in the meantime. Both AUTO.$$$ and AUTO.$RD count as left
    // behind. The AUTO key then waits for the key line to be back on the screen.
    RunResult run = run_program({"ZEMLAR2"}, {{"Help Menu", Typed("1\r")},
                                              {"AUTO", Key("\x1b"
                                                           "1A")},
                                              {"Error while writing execution file", Key("\x1b"),
                                               [&] {
                                                   left_while_told =
                                                       file_exists(drive, "AUTO.$$$") ||
                                                       file_exists(drive, "AUTO.$RD");
                                               }},
                                              {"f8:FKEY", Key("\x1bJ")},
                                              {"Enter name of autopilot file:", Key("\x1b")}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    EXPECT_FALSE(left_while_told);
    EXPECT_FALSE(file_exists(drive, "AUTO.$$$"));
    EXPECT_FALSE(file_exists(drive, "AUTO.$RD"));
    EXPECT_EQ(read_file(drive, "F1BIG.RDY"), ready);
}

}  // namespace
