// The Set Save and Set Send menus: naming, opening and closing the save and
// send files, with every question and message they show.
#include "zemlar2/terminal/set_menus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "program_harness.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/save_file.h"

namespace {

using namespace testing_zemlar;
using namespace zemlar2;

const char kEntry[] = "Press ESC to leave entry unchanged.";
const char kPressEsc[] = "Press ESC to continue";

// Keys: item 1, then the name.
std::vector<std::string> name_then_leave(const std::string& name) {
    // The name gets its own CR, so an empty name still sends one and enters a blank name.
    std::vector<std::string> keys = Typed("1\r");
    for (const std::string& k : Typed(name + "\r")) keys.push_back(k);
    return keys;
}

// Runs a menu through the steps, then 'Q'; returns its result (9 when it
// was still waiting for keys).
int run_menu(int (*menu)(), std::vector<Step> steps) {
    // The closing Q is added here, so callers list only their own steps. It waits for the menu
    // prompt, which means a question left unanswered keeps the menu from ending.
    steps.push_back({"<-- Enter a number", Typed("Q\r")});
    // 9 is neither the 0 of Q nor the -1 of T, so a menu that hangs cannot pass for one that
    // returned.
    int result = 9;
    bool done = call_with_steps(steps, [&] { result = menu(); });
    return done ? result : 9;
}

// What the question row shows once a question has been answered.
bool question_row_blank() {
    // The search starts at column 1 to step over the left side of the frame. Any text left on the
    // row would be found before column 78.
    return console_row(20).find_first_not_of(' ', 1) == 78;  // the frame at column 78 only
}

class SetMenus : public ::testing::Test {
  protected:
    void SetUp() override {
        drive_a = make_drive();
        // Earlier tests may leave the console in any mode (insert mode, say).
        platform::console_out(27);
        platform::console_out('z');
        fresh_program_state();
    }
    // Many tests end with a save or send file still open, so the handles are closed here before
    // the next one starts.
    void TearDown() override { platform::dos_close_all_handles(); }
    // A save file as a previous Set Save left it, holding text written on the
    // way out of terminal mode (no line here to hold the remote on).
    void open_save(const char* name, const std::string& text) {
        session().leave_terminal = 1;
        platform::DosResult file = platform::dos_create(name);
        ASSERT_TRUE(file.ok());
        session().save_file_handle = file.value;
        std::strcpy(session().save_file_name, name);
        // This flush has nothing to write and must still succeed. The one after the text puts it
        // on the disk, so a test can read the file before any close.
        ASSERT_TRUE(save_flush());
        for (char c : text) save_char(static_cast<uint8_t>(c));
        ASSERT_TRUE(save_flush());
    }
    Drive drive_a;
};

// ---- Set Save ----

TEST_F(SetMenus, ANewSaveFileIsCreatedUpperCasedWithoutLeadingBlanks) {
    // The counters start above zero so that the zeros below can only come from naming the file.
    session().receive_errors = 7;
    session().receive_overflows = 2;
    settings().auto_save = 1;
    EXPECT_EQ(run_menu(set_save_menu, {{"Set Save Menu", name_then_leave("   cap.txt")}}), 0);
    EXPECT_STREQ(session().save_file_name, "CAP.TXT");
    EXPECT_NE(session().save_file_handle, 0);
    EXPECT_TRUE(file_exists(drive_a, "CAP.TXT"));
    EXPECT_EQ(session().receive_errors, 0);
    EXPECT_EQ(session().receive_overflows, 0);
    EXPECT_EQ(session().save_fill, session().save_buffer_start);
    // The full 4500 bytes are free and the fill pointer is at the start: nothing is waiting to be
    // written to the new file.
    EXPECT_EQ(session().save_space_left, 4500);
    // Naming a file does not start the capture, even with auto_save on.
    EXPECT_EQ(session().capture_on, 0);
    // Item 1 is on row 5 and its value starts at column 54. The blank after the name shows that
    // nothing else follows it in the field.
    EXPECT_EQ(console_row(5).substr(54, 8), "CAP.TXT ");
    EXPECT_TRUE(screen_contains("Set Save Menu"));
    EXPECT_EQ(console_row(5).substr(7, 20), " 1  Save file name  ");
}

TEST_F(SetMenus, TheSaveFormShowsItsItemsAndTReturnsMinusOne) {
    const char* labels[] = {"Save file name",
                            "Block transfer enabled",
                            "Auto save enabled",
                            "Append LF to CR on input",
                            "Use XOFF/XON to control remote",
                            "  XOFF character (outgoing)",
                            "  XON character (outgoing)",
                            "Use line-end / line-acknowledge",
                            "  Received line-ending character",
                            "  Transmitted line-acknowledge character"};
    int result = 9;
    // run_menu is not used here, because its added Q step would have no menu left to answer once T
    // has left it.
    ASSERT_TRUE(
        call_with_steps({{"Set Save Menu", Typed("T\r")}}, [&] { result = set_save_menu(); }));
    EXPECT_EQ(result, -1);
    for (int i = 0; i < 10; ++i) {
        char line[64];
        // Number, two blanks, a label padded to 41 and the colon make 46 characters. From column 7
        // that puts the colon at column 52, two before the value.
        std::snprintf(line, sizeof line, "%2d  %-41s:", i + 1, labels[i]);
        EXPECT_EQ(console_row(5 + i).substr(7, std::strlen(line)), line);
    }
    // A setting edited here marks the setup modified.
    session().setup_modified = 0;
    // Item 3 is "Auto save enabled". The flag is cleared just before, so the 1 below comes from
    // this edit.
    EXPECT_EQ(run_menu(set_save_menu, {{"Set Save Menu", Typed("3\rN\r")}}), 0);
    EXPECT_EQ(settings().auto_save, 0);
    EXPECT_EQ(session().setup_modified, 1);
}

TEST_F(SetMenus, TheOpenSaveFileIsClosedOnlyAfterYes) {
    // The three runs share one open file, so each refusal must leave OLD.TXT really open for the
    // next run to ask about.
    open_save("OLD.TXT", "old text");
    // No: nothing changes.
    EXPECT_EQ(run_menu(set_save_menu, {{"Set Save Menu", name_then_leave("new.txt")},
                                       {"Should OLD.TXT be closed?", Typed("N\r")}}),
              0);
    EXPECT_STREQ(session().save_file_name, "OLD.TXT");
    EXPECT_NE(session().save_file_handle, 0);
    EXPECT_FALSE(file_exists(drive_a, "NEW.TXT"));
    EXPECT_TRUE(question_row_blank());
    // ESC counts as No.
    EXPECT_EQ(run_menu(set_save_menu, {{"Set Save Menu", name_then_leave("new.txt")},
                                       {"Should OLD.TXT be closed?", Key("\x1b")}}),
              0);
    EXPECT_STREQ(session().save_file_name, "OLD.TXT");
    EXPECT_NE(session().save_file_handle, 0);
    // Yes: the old one gets its ^Z and the new one is created.
    EXPECT_EQ(run_menu(set_save_menu, {{"Set Save Menu", name_then_leave("new.txt")},
                                       {"Should OLD.TXT be closed?", Typed("yes\r")}}),
              0);
    // The ^Z is written by the close, after the text that was already on disk. NEW.TXT does not
    // exist yet, so no overwrite question comes between.
    EXPECT_EQ(read_file(drive_a, "OLD.TXT"), "old text\x1a");
    EXPECT_STREQ(session().save_file_name, "NEW.TXT");
    EXPECT_TRUE(file_exists(drive_a, "NEW.TXT"));
    EXPECT_TRUE(question_row_blank());
}

TEST_F(SetMenus, TheSameNameAgainAsksToCloseAndThenToOverwrite) {
    open_save("CAP.TXT", "first");
    // Closing comes first, and only then is the name looked up on the disk. The file just closed
    // is found there, which is why the second question follows.
    EXPECT_EQ(run_menu(set_save_menu,
                       {{"Set Save Menu", name_then_leave("cap.txt")},
                        {"Should CAP.TXT be closed?", Typed("Y\r")},
                        {"A file named CAP.TXT already exits, overwrite it?", Typed("Y\r")}}),
              0);
    EXPECT_STREQ(session().save_file_name, "CAP.TXT");
    EXPECT_NE(session().save_file_handle, 0);
    // Creating the file again empties it: neither "first" nor the ^Z from the close is left.
    EXPECT_EQ(read_file(drive_a, "CAP.TXT"), "");
    EXPECT_TRUE(question_row_blank());
}

TEST_F(SetMenus, DecliningTheOverwriteLeavesNoSaveFile) {
    struct Case {
        const char* what;
        std::vector<std::string> answer;
    } cases[] = {{"No", Typed("NO\r")}, {"ESC", Key("\x1b")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh state, since the one before it ends with no save file open.
        fresh_program_state();
        open_save("CAP.TXT", "kept");
        write_file(drive_a, "OTHER.TXT", "other");
        EXPECT_EQ(run_menu(set_save_menu,
                           {{"Set Save Menu", name_then_leave("other.txt")},
                            {"Should CAP.TXT be closed?", Typed("Y\r")},
                            {"A file named OTHER.TXT already exits, overwrite it?", c.answer}}),
                  0);
        // The old file is closed all the same, and no new one was made.
        EXPECT_EQ(session().save_file_handle, 0);
        // Handle and name are cleared together, so the menu does not show a name that has no open
        // file behind it.
        EXPECT_EQ(session().save_file_name[0], 0);
        EXPECT_EQ(read_file(drive_a, "CAP.TXT"), "kept\x1a");
        EXPECT_EQ(read_file(drive_a, "OTHER.TXT"), "other");
        // The value field on the form must be blank too, not still showing CAP.TXT or the declined
        // name.
        EXPECT_EQ(console_row(5).substr(54, 20), std::string(20, ' '));
    }
}

TEST_F(SetMenus, ABlankNameClosesTheSaveFileAndLeavesNone) {
    open_save("CAP.TXT", "abc");
    // Leading blanks are dropped, so three blanks come down to the same empty name as a bare CR.
    EXPECT_EQ(run_menu(set_save_menu, {{"Set Save Menu", name_then_leave("   ")},
                                       {"Should CAP.TXT be closed?", Typed("Y\r")}}),
              0);
    EXPECT_EQ(session().save_file_handle, 0);
    EXPECT_EQ(session().save_file_name[0], 0);
    EXPECT_EQ(read_file(drive_a, "CAP.TXT"), "abc\x1a");
    // An image save file gets no ^Z.
    fresh_program_state();
    // The mode is set after fresh_program_state, which would undo it, and before the menu closes
    // the file, when the ^Z is decided on.
    settings().image_mode_display = 1;
    open_save("RAW.TXT", "abc");
    EXPECT_EQ(run_menu(set_save_menu, {{"Set Save Menu", name_then_leave("")},
                                       {"Should RAW.TXT be closed?", Typed("Y\r")}}),
              0);
    EXPECT_EQ(read_file(drive_a, "RAW.TXT"), "abc");
}

TEST_F(SetMenus, AFileThatCannotBeCreatedSaysSo) {
    std::string row24;
    // Drive Q is not mapped, so the create fails. The third part of the step copies row 24 while
    // the message is still waiting for ESC; by the time the menu returns it may be gone.
    EXPECT_EQ(run_menu(set_save_menu, {{"Set Save Menu", name_then_leave("Q:NOWHERE.TXT")},
                                       {kPressEsc, Key("\x1b"), [&] { row24 = console_row(24); }}}),
              0);
    EXPECT_EQ(row24.substr(0, 36), "Cannot create file (directory full?)");
    EXPECT_EQ(session().save_file_handle, 0);
    EXPECT_EQ(session().save_file_name[0], 0);
}

// Received data never goes into a file the system runs or restores: those
// names fail as a create does, and nothing on disk changes.
TEST_F(SetMenus, TheSystemsOwnFilesAreRefusedAsAFailedCreate) {
    const std::string batch = "ZEMLAR2 %1\r\nECHO kept\r\n";
    const std::string store(1024, 'c');
    // The spellings vary on purpose: lower case, a drive letter and a path with ".." must all come
    // down to the same refused name. ZEMLAR.SAV, AUTO.$$$ and F1LOGIN.RDY are not on the disk, so
    // the name alone decides.
    const char* names[] = {"ZEMLAR.BAT", "zemlar.bat", "a:zemlar.bat", "a:\\..\\zemlar.bat",
                           "ZEMLAR.CNF", "ZEMLAR.SAV", "auto.$$$",     "F1LOGIN.RDY"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        fresh_program_state();
        // Both files are written anew for each name, so damage done under one name cannot show up
        // under the next.
        write_file(drive_a, "ZEMLAR.BAT", batch);
        write_file(drive_a, "ZEMLAR.CNF", store);
        open_save("OLD.TXT", "old");
        std::string row24;
        // No step answers an overwrite question, though ZEMLAR.BAT and ZEMLAR.CNF exist. The
        // refusal must therefore come before that question, or the run would hang and return 9.
        EXPECT_EQ(
            run_menu(set_save_menu, {{"Set Save Menu", name_then_leave(name)},
                                     {"Should OLD.TXT be closed?", Typed("Y\r")},
                                     {kPressEsc, Key("\x1b"), [&] { row24 = console_row(24); }}}),
            0);
        EXPECT_EQ(row24.substr(0, 36), "Cannot create file (directory full?)");
        // As after any failed create: the old file closed, no new one.
        EXPECT_EQ(read_file(drive_a, "OLD.TXT"), "old\x1a");
        EXPECT_EQ(session().save_file_handle, 0);
        EXPECT_EQ(session().save_file_name[0], 0);
        EXPECT_EQ(read_file(drive_a, "ZEMLAR.BAT"), batch);
        EXPECT_EQ(read_file(drive_a, "ZEMLAR.CNF"), store);
        EXPECT_FALSE(file_exists(drive_a, "ZEMLAR.SAV"));
        EXPECT_FALSE(file_exists(drive_a, "AUTO.$$$"));
        EXPECT_FALSE(file_exists(drive_a, "F1LOGIN.RDY"));
    }
}

TEST_F(SetMenus, AFailedCloseSaysSoAndCountsAsClosed) {
    // A disk whose last cluster the save file fills: its ^Z finds no room.
    ASSERT_TRUE(platform::dos_map_drive('A', drive_a.folder, 1024));
    // The text takes up all 1024 bytes of the disk, so open_save succeeds and the ^Z, byte 1025,
    // is the first that cannot be written.
    open_save("CAP.TXT", std::string(1024, 'x'));
    // This guards the setup: with a byte of room left the close would succeed and the message
    // below would not come.
    ASSERT_EQ(read_file(drive_a, "CAP.TXT").size(), 1024u);
    std::string row24;
    EXPECT_EQ(run_menu(set_save_menu, {{"Set Save Menu", name_then_leave("")},
                                       {"Should CAP.TXT be closed?", Typed("Y\r")},
                                       {kPressEsc, Key("\x1b"), [&] { row24 = console_row(24); }}}),
              0);
    EXPECT_EQ(row24.substr(0, 30), "Error while closing CAP.TXT.  ");
    // The handle is given up in spite of the error, so the menu does not go on asking to close the
    // same file.
    EXPECT_EQ(session().save_file_handle, 0);
    EXPECT_EQ(session().save_file_name[0], 0);
    // The text saved earlier is untouched by the failed write.
    EXPECT_EQ(read_file(drive_a, "CAP.TXT"), std::string(1024, 'x'));
}

// ---- Set Send ----

TEST_F(SetMenus, ASendFileIsOpenedAtItsStart) {
    write_file(drive_a, "SEND.TXT", "data");
    EXPECT_EQ(run_menu(set_send_menu, {{"Set Send Menu", name_then_leave("  send.txt")}}), 0);
    EXPECT_STREQ(session().send_file_name, "SEND.TXT");
    EXPECT_NE(session().send_file_handle, 0);
    // Opening reads nothing yet, and sending stays 0 below: choosing a file does not start the
    // transfer.
    EXPECT_EQ(session().send_read_count, 0);
    EXPECT_EQ(console_row(5).substr(54, 9), "SEND.TXT ");
    EXPECT_EQ(session().sending, 0);
}

TEST_F(SetMenus, TheSendFormShowsItsItems) {
    const char* labels[] = {"File to send",
                            "Block transfer enabled",
                            "Convert CRLF line ends to CR",
                            "Delay per char. (0 - 200 msecs.)",
                            "Delay per line (0 - 100 1/10secs.)",
                            "Send one line at a time",
                            "Transparent line ending character",
                            "Character to wait for at line end",
                            "Respond to XOFF/XON control from remote",
                            "  XOFF character (received)",
                            "  XON character (received)"};
    // Item 4 takes a number from 0 to 200, and 20 is within that. The labels are checked on the
    // form as it stands after the edit.
    EXPECT_EQ(run_menu(set_send_menu, {{"Set Send Menu", Typed("4\r20\r")}}), 0);
    for (int i = 0; i < 11; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%2d  %-41s:", i + 1, labels[i]);
        EXPECT_EQ(console_row(5 + i).substr(7, std::strlen(line)), line);
    }
    EXPECT_EQ(settings().char_delay_ms, 20);
}

TEST_F(SetMenus, AMissingSendFileCannotBeLocated) {
    std::string row24;
    // A missing file is an error here, unlike in Set Save, where the menu creates it.
    EXPECT_EQ(run_menu(set_send_menu, {{"Set Send Menu", name_then_leave("gone.txt")},
                                       {kPressEsc, Key("\x1b"), [&] { row24 = console_row(24); }}}),
              0);
    // The name is shown in upper case, as it was looked up. The four blanks at the end show that
    // no older text is left behind the message.
    EXPECT_EQ(row24.substr(0, 33), "GONE.TXT could not be located    ");
    EXPECT_EQ(session().send_file_handle, 0);
    EXPECT_EQ(session().send_file_name[0], 0);
}

TEST_F(SetMenus, ANewOrBlankSendNameClosesTheOldWithoutAsking) {
    write_file(drive_a, "ONE.TXT", "1");
    write_file(drive_a, "TWO.TXT", "2");
    EXPECT_EQ(run_menu(set_send_menu, {{"Set Send Menu", name_then_leave("one.txt")}}), 0);
    // These flags stand for a transfer under way in the old file. Changing the file must clear
    // both, or the new one would start in the middle of a send or of a wait for a line end.
    session().sending = 1;
    session().waiting_line_end = 1;
    EXPECT_EQ(run_menu(set_send_menu, {{"Set Send Menu", name_then_leave("two.txt")}}), 0);
    // A question would also have held the menu up, as no step answers one, and the run above would
    // have returned 9.
    EXPECT_FALSE(screen_contains("closed?"));
    EXPECT_STREQ(session().send_file_name, "TWO.TXT");
    EXPECT_EQ(session().sending, 0);
    EXPECT_EQ(session().waiting_line_end, 0);
    // A bare CR closes the send file and opens nothing in its place.
    EXPECT_EQ(run_menu(set_send_menu, {{"Set Send Menu", name_then_leave("")}}), 0);
    EXPECT_EQ(session().send_file_handle, 0);
    EXPECT_EQ(session().send_file_name[0], 0);
}

// ---- Through the main menu ----

TEST(SetMenusProgram, ANewSaveFileClearsTheErrorCounters) {
    Drive drive = make_drive();
    // The counters are set from inside the run, at the first menu, because the program sets up its
    // own state when it starts.
    auto errors = [] {
        session().receive_errors = 7;
        session().receive_overflows = 1;
    };
    // The overflow count of 1 brings up "Memory Overflow!", which the second step waits for before
    // choosing item 4. The last Q leaves Set Save, so rows 18 and 19 are read from the menu it
    // returns to.
    RunResult run = run_program({"ZEMLAR2"}, {{"Help Menu", Typed("Q\r"), errors},
                                              {"Memory Overflow!", Typed("4\r")},
                                              {"Set Save Menu", name_then_leave("cap.txt")},
                                              {"<-- Enter a number", Typed("Q\r")}});
    ASSERT_FALSE(run.stuck) << run.stuck_on;
    EXPECT_EQ(run.screen[18].substr(45, 18), "Errors received: 0");
    EXPECT_EQ(run.screen[19].find("Memory Overflow!"), std::string::npos);
    EXPECT_EQ(run.screen[18].substr(7, 24), "Save File      : CAP.TXT");
}

// SAVE and SEND in terminal mode without a file open the right menu item.
TEST(SetMenusProgram, SaveAndSendWithoutAFileOpenTheirMenuItem) {
    struct Case {
        const char* key;
        const char* menu;
        const char* name;
        int row;
        const char* shown;
    } cases[] = {{"\x1bW", "Set Save Menu", "cap.txt", 18, "Save File      : CAP.TXT"},
                 {"\x1bU", "Set Send Menu", "send.txt", 19, "Send File      : SEND.TXT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        Drive drive = make_drive();
        // Only the SEND case needs this file, as a send file must exist before it can be opened.
        // The SAVE case creates its own.
        write_file(drive, "SEND.TXT", "x");
        // The name is typed as soon as the entry prompt shows, with no item number before it. This
        // works only if the key has opened item 1 by itself.
        RunResult run = run_program({"ZEMLAR2"}, {{"Help Menu", Typed("1\r")},
                                                  {"f8:FKEY", Key(c.key)},
                                                  {kEntry, Typed(std::string(c.name) + "\r")},
                                                  {"<-- Enter a number", Typed("Q\r")}});
        ASSERT_FALSE(run.stuck) << run.stuck_on;
        // The row and text differ by case: the save file is on row 18 and the send file on row 19,
        // each with its name in upper case.
        EXPECT_EQ(run.screen[c.row].substr(7, std::strlen(c.shown)), c.shown);
    }
}

}  // namespace
