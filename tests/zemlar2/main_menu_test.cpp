// The main menu, as a user meets it after a fresh start.
#include <gtest/gtest.h>

#include "platform/console.h"
#include "program_harness.h"

namespace {

using namespace testing_zemlar;

const char kSelectionMessage[] = "Selection must be a number from 1 - 10, 'Q', or 'T'";

// No steps are given, so the program starts, draws its menu and then idles until the harness gives
// up on it. That is why ended must be false here: the run was abandoned at the menu, not finished.
TEST(MainMenu, FreshStartShowsTheFramedHelpMenu) {
    Drive drive = make_drive();
    RunResult run = run_program({"ZEMLAR2"}, {});
    ASSERT_FALSE(run.ended);
    EXPECT_NE(run.screen[2].find("Help Menu"), std::string::npos);
    EXPECT_EQ(run.screen[3].substr(7, 10), "--------- ");  // one dash per letter
    EXPECT_EQ(run.screen[2].substr(55, 14), "Version   2.10");
    EXPECT_EQ(run.screen[20].substr(7, 26), "Setup          : DEFAULT  ");
    EXPECT_EQ(run.screen[18].substr(45, 18), "Errors received: 0");
    EXPECT_EQ(run.screen[18].substr(7, 21), "Save File      : none");
    EXPECT_EQ(run.screen[5].substr(7, 34), " 1  Terminal  -- Enter remote mode");
    EXPECT_EQ(run.screen[14].substr(7, 43), "10  Quit      -- Return to operating system");
    EXPECT_NE(
        run.screen[16].find("<-- Enter a number, 'Q' to leave menu, or 'T' for Terminal mode"),
        std::string::npos);
    // The frame is drawn with the graphics set: corners and lines.
    const platform::ConsoleScreen& screen = platform::console_screen();
    EXPECT_TRUE(screen.cells[0][0].graphics);
    EXPECT_EQ(screen.cells[0][0].ch, 'f');
    EXPECT_EQ(screen.cells[0][78].ch, 'c');
    // Row 23 carries the bottom border, so the frame covers rows 0 to 23. Row 24 lies outside it
    // and is where the tests below look for messages.
    EXPECT_EQ(screen.cells[23][0].ch, 'e');
    EXPECT_EQ(screen.cells[23][78].ch, 'd');
    EXPECT_EQ(screen.cells[10][0].ch, '`');
    EXPECT_TRUE(screen.cells[10][78].graphics);
    // The banner overwrites the middle of the top border.
    EXPECT_EQ(run.screen[0].substr(24, 10), "  ZEMLAR  ");
    // The banner text starts at column 24 with two blanks, so column 26 holds its Z. The cell must
    // have lost the graphics flag of the border, or the letter would be drawn as a line shape.
    EXPECT_FALSE(screen.cells[0][26].graphics);
    EXPECT_TRUE(screen.line25_enabled);
    EXPECT_EQ(read_file(drive, "ZEMLAR.BAT"), "ZEMLAR2 %1\r\n");
}

TEST(MainMenu, QuitClearsTheScreenAndSaysGoodbye) {
    make_drive();
    RunResult run = run_program({"ZEMLAR2"}, {{"Help Menu", Typed("10\r")}});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.screen[1].substr(0, 26), "Thank you for using ZEMLAR");
    // Row 5 held the first menu entry, so a blank row 5 shows that the menu was cleared before the
    // farewell was written.
    EXPECT_EQ(run.screen[5].find_first_not_of(' '), std::string::npos);
}

TEST(MainMenu, QRedrawsTheMenuAndDoesNotQuit) {
    make_drive();
    RunResult run = run_program({"ZEMLAR2"}, {{"Help Menu", Typed("Q\r")}});
    EXPECT_FALSE(run.ended);
    EXPECT_NE(run.screen[2].find("Help Menu"), std::string::npos);
}

// None of these entries may start a menu action: zero, an empty answer, ESC, a number above 10, a
// letter without a meaning and a negative number all have to leave the program waiting.
TEST(MainMenu, AnswersOutsideTheRangeRingAndAsksAgain) {
    struct Case {
        std::vector<std::string> keys;
    } cases[] = {{Typed("0\r")},  {Typed("\r")},  {Key("\x1b")},
                 {Typed("11\r")}, {Typed("X\r")}, {Typed("-3\r")}};
    for (const Case& c : cases) {
        make_drive();
        RunResult run = run_program({"ZEMLAR2"}, {{"Help Menu", c.keys}});
        EXPECT_FALSE(run.ended);
        // sizeof counts the terminating zero of the array, so one is taken off to compare just the
        // visible text.
        EXPECT_EQ(run.screen[24].substr(0, sizeof kSelectionMessage - 1), kSelectionMessage);
    }
}

TEST(MainMenu, NumbersAreReadUpToTheFirstOtherCharacter) {
    // "1X" is read as 1 (10 would quit); " 9" with a leading blank as 9.
    make_drive();
    RunResult run = run_program({"ZEMLAR2"}, {{"Help Menu", Typed("1X\r")}});
    EXPECT_FALSE(run.ended);
    // The hang-up message is on the line while the line is down.
    make_drive();
    // If the blank made the entry invalid, the hang-up text would not show, the second step would
    // get stuck and ended would stay false. A true result therefore covers both the reading of 9
    // and the return to the menu.
    run = run_program({"ZEMLAR2"},
                      {{"Help Menu", Typed(" 9\r")}, {"Hangup signal sent", Typed("10\r")}});
    EXPECT_TRUE(run.ended);
}

// No Return is typed, so the entry is still open when the screen is taken. The 3 is refused with
// the message while the field keeps 12.
TEST(MainMenu, TheSelectionFieldTakesTwoCharacters) {
    make_drive();
    RunResult run = run_program({"ZEMLAR2"}, {{"Help Menu", Typed("123")}});
    EXPECT_EQ(run.screen[24].substr(0, 33), "Sorry, your response is too long.");
    EXPECT_EQ(run.screen[16].substr(7, 2), "12");
}

}  // namespace
