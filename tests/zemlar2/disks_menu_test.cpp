// The Disks menu as a user meets it: listing by mask, paging, the expanded
// mask, erasing with confirmation, and masks that try to leave the drive.
#include "zemlar2/disks/disks_menu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "program_harness.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace testing_zemlar;

const std::string kEsc = "\x1b";

// Main menu to the Disks menu.
Step to_disks() {
    // A step names a text to wait for on the screen and the keys to type once it is there. The
    // main menu is recognised by its Help Menu entry.
    return {"Help Menu", Typed("2\r")};
}

// One listed entry as it shows: "%-8s.%-3s %d".
std::string listed(const std::string& name, const std::string& extension, int sectors) {
    // The padding gives each entry with a one-digit size the same 14 characters (8 + 1 + 3 + 1 +
    // 1), so "FOOBAR" without an extension is "FOOBAR  .    1". The tests cut 14 characters out of
    // a row for this reason.
    char text[32];
    std::snprintf(text, sizeof text, "%-8s.%-3s %d", name.c_str(), extension.c_str(), sectors);
    return text;
}

// Rows and columns count from 0. A column past the end of the row makes substr throw, while a
// length that runs over the end is only cut short.
std::string at(const RunResult& run, int row, int column, size_t length) {
    return run.screen[static_cast<size_t>(row)].substr(static_cast<size_t>(column), length);
}

TEST(DisksMenu, TheMenuScreen) {
    make_drive();
    // The last step has no keys: it only waits for the menu to appear, and the screen is then
    // checked as it stands.
    RunResult run = run_program({"ZEMLAR2"}, {to_disks(), {"Disks Menu", {}}});
    EXPECT_EQ(at(run, 2, 7, 10), "Disks Menu");
    EXPECT_EQ(at(run, 2, 25, 36), "(File sizes are in 128-byte sectors)");
    EXPECT_EQ(at(run, 5, 7, 46), " 1  Directory                                :");
    EXPECT_EQ(at(run, 6, 7, 46), " 2  Files to erase                           :");
    EXPECT_NE(run.screen[8].find("<-- Enter a number"), std::string::npos);
}

TEST(DisksMenu, TheListingShowsSizesSortedWithoutHiddenFilesOrFolders) {
    Drive drive = make_drive();
    write_file(drive, "ZERO.DAT", "");
    write_file(drive, "ONE.DAT", std::string(128, 'a'));
    write_file(drive, "TWO.DAT", std::string(129, 'b'));
    write_file(drive, "FOOBAR", "x");
    write_file(drive, "FOO.H", "x");
    write_file(drive, "FOO.C", "x");
    write_file(drive, ".SECRET", "x");
    write_file(drive, "LOCKED.DAT", "x");
    ASSERT_EQ(chmod((drive.folder + "/LOCKED.DAT").c_str(), 0200), 0);
    ASSERT_EQ(mkdir((drive.folder + "/SUBDIR").c_str(), 0755), 0);
    // The first CR chooses item 1 and the second enters an empty mask, which lists everything on
    // the drive.
    RunResult run = run_program(
        {"ZEMLAR2"}, {to_disks(), {"Disks Menu", Typed("1\r\r")}, {"A:????????.???", {}}});
    // A run is stuck when the text of a step does not appear; stuck_on says which text, so a
    // failure names the step.
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    // The expanded mask in the directory field.
    EXPECT_EQ(at(run, 5, 54, 20), "A:????????.???      ");
    // Four to a row at columns 2, 21, 40 and 59, in name order.
    std::vector<std::string> expected = {listed("FOO", "C", 1),   listed("FOO", "H", 1),
                                         listed("FOOBAR", "", 1), listed("ONE", "DAT", 1),
                                         listed("TWO", "DAT", 2), listed("ZEMLAR", "BAT", 1),
                                         listed("ZERO", "DAT", 1)};
    int columns[] = {2, 21, 40, 59};
    // Entry i stands in row 10 + i / 4 at column i % 4 of the table: ZERO.DAT, with index 6, is in
    // row 11 at column 40. ZEMLAR.BAT is expected too, although this test does not write it
    // itself.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(at(run, 10 + static_cast<int>(i / 4), columns[i % 4], expected[i].size()),
                  expected[i])
            << i;
    // The whole screen is searched, not just the listing places, so a name that should stay hidden
    // fails the test wherever it shows.
    for (const std::string& row : run.screen) {
        EXPECT_EQ(row.find("SECRET"), std::string::npos);
        EXPECT_EQ(row.find("LOCKED"), std::string::npos);
        EXPECT_EQ(row.find("SUBDIR"), std::string::npos);
    }
    // Seven entries fill row 10 and three places of row 11, so row 12 has to be blank.
    EXPECT_EQ(at(run, 12, 1, 77), std::string(77, ' '));
}

// The field shows the mask as the search will use it: letters in upper case, a star turned into
// question marks to the end of its part, short parts padded with spaces and long ones cut.
// "longername.text" thus becomes LONGERNA.TEX, and a drive alone stands for all its files.
TEST(DisksMenu, MasksAreExpandedAsDosParsedThem) {
    struct Case {
        std::string typed;
        std::string shown;
    } cases[] = {{"*.*", "A:????????.???"},
                 {"b:foo.txt", "B:FOO     .TXT"},
                 {"a:f*.c", "A:F???????.C  "},
                 {"b:", "B:????????.???"},
                 {"longername.text", "A:LONGERNA.TEX"}};
    for (const Case& c : cases) {
        Drive drive = make_drive();
        char pattern[] = "/tmp/zemlar-b-XXXXXX";
        // Two of the masks name drive B, so it needs a folder, though no file has to be in it.
        ASSERT_TRUE(platform::dos_map_drive('B', mkdtemp(pattern)));
        RunResult run =
            run_program({"ZEMLAR2"},
                        {to_disks(), {"Disks Menu", Typed("1\r" + c.typed + "\r")}, {c.shown, {}}});
        EXPECT_FALSE(run.stuck) << c.typed << " " << run.stuck_on;
        // The step before waited for this text anywhere on the screen; here it must also stand in
        // the directory field.
        EXPECT_EQ(at(run, 5, 54, c.shown.size()), c.shown) << c.typed;
    }
}

TEST(DisksMenu, ADriveAloneListsThatDrive) {
    Drive drive = make_drive();
    write_file(drive, "ON_A.TXT", "x");
    char pattern[] = "/tmp/zemlar-b-XXXXXX";
    Drive b{mkdtemp(pattern)};
    ASSERT_TRUE(platform::dos_map_drive('B', b.folder));
    write_file(b, "ON_B.TXT", std::string(300, 'x'));
    RunResult run =
        run_program({"ZEMLAR2"}, {to_disks(), {"Disks Menu", Typed("1\rB:\r")}, {"ON_B", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    // 300 bytes are two full records and part of a third, hence 3 sectors.
    EXPECT_EQ(at(run, 10, 2, 14), listed("ON_B", "TXT", 3));
    // An empty second place shows that ON_B.TXT is the only entry.
    EXPECT_EQ(at(run, 10, 21, 10), std::string(10, ' '));
    EXPECT_FALSE(screen_contains("ON_A"));
}

TEST(DisksMenu, NoMatchSaysNoFilesFound) {
    make_drive();
    // Three ways to find nothing: an extension no file has, a mask that does not parse whole, and
    // a drive this test gives no folder. The user sees the same message for all of them.
    for (const char* mask : {"*.XYZ", "..\\*.*", "C:*.*"}) {
        RunResult run =
            run_program({"ZEMLAR2"}, {to_disks(),
                                      {"Disks Menu", Typed(std::string("1\r") + mask + "\r")},
                                      {"No files found.", {}}});
        EXPECT_FALSE(run.stuck) << mask;
        EXPECT_EQ(at(run, 10, 2, 15), "No files found.");
    }
}

// A drive with 49 files F00.TXT to F48.TXT.
Drive many_files() {
    Drive drive = make_drive();
    // 49 is one more than the 12 rows of 4 that fit on a page.
    for (int i = 0; i < 49; ++i) {
        char name[16];
        // Two digits keep name order and number order the same; without the zero, F10 would sort
        // before F2.
        std::snprintf(name, sizeof name, "F%02d.TXT", i);
        write_file(drive, name, "x");
    }
    return drive;
}

TEST(DisksMenu, FortyNineFilesPageAtFortyEight) {
    many_files();
    std::vector<std::string> first_page;
    // The rows have to be copied while the question is showing, before the answer is typed,
    // because the second page replaces the first.
    auto look = [&] { first_page = screen_rows(); };
    RunResult run = run_program({"ZEMLAR2"}, {to_disks(),
                                              {"Disks Menu", Typed("1\r*.TXT\r")},
                                              {"There are more, continue?", Typed("y\r"), look},
                                              {"Enter a number", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    ASSERT_EQ(first_page.size(), 25u);
    EXPECT_EQ(first_page[9].substr(7, 25), "There are more, continue?");
    EXPECT_EQ(first_page[10].substr(2, 14), listed("F00", "TXT", 1));
    EXPECT_EQ(first_page[10].substr(59, 14), listed("F03", "TXT", 1));
    // F47 is the 48th entry: 47 / 4 is 11, so it is in row 21, and the remainder 3 puts it in the
    // last column. F44 starts the same row.
    EXPECT_EQ(first_page[21].substr(59, 14), listed("F47", "TXT", 1));
    EXPECT_EQ(first_page[21].substr(2, 14), listed("F44", "TXT", 1));
    // Yes: the rows are cleared and the last file shows alone on row 10.
    EXPECT_EQ(at(run, 10, 2, 14), listed("F48", "TXT", 1));
    EXPECT_EQ(at(run, 10, 21, 14), std::string(14, ' '));
    EXPECT_EQ(at(run, 11, 2, 14), std::string(14, ' '));
    EXPECT_EQ(at(run, 9, 7, 65), std::string(65, ' '));  // the question blanked
}

TEST(DisksMenu, NoOrEscAtMoreEndsTheListing) {
    // Esc has to act like a typed no, so both answers go through the same checks.
    for (const std::vector<std::string>& answer : {Typed("n\r"), Key(kEsc)}) {
        many_files();
        RunResult run = run_program({"ZEMLAR2"}, {to_disks(),
                                                  {"Disks Menu", Typed("1\r*.TXT\r")},
                                                  {"There are more, continue?", answer},
                                                  {"Enter a number", {}}});
        EXPECT_FALSE(run.stuck);
        EXPECT_FALSE(screen_contains("F48"));
        // The first page stays on the screen after the listing is ended; only the question goes
        // away.
        EXPECT_EQ(at(run, 21, 59, 14), listed("F47", "TXT", 1));
        EXPECT_FALSE(screen_contains("There are more"));
    }
}

// Files of 1, 2 and 3 sectors to erase, and one to keep.
Drive bak_files() {
    Drive drive = make_drive();
    // 100, 200 and 300 bytes take 1, 2 and 3 sectors, so the total freed is 6, and a file that was
    // missed would change the sum.
    write_file(drive, "A.BAK", std::string(100, 'a'));
    write_file(drive, "B.BAK", std::string(200, 'b'));
    write_file(drive, "C.BAK", std::string(300, 'c'));
    write_file(drive, "KEEP.TXT", "k");
    return drive;
}

TEST(DisksMenu, ErasingAfterYesReportsTheSectorsFreed) {
    Drive drive = bak_files();
    std::vector<std::string> asked;
    // Copies the screen while the question is open, since the listing and the mask are cleared
    // once the files are erased.
    auto look = [&] { asked = screen_rows(); };
    // The mask is typed in lower case and still has to match the upper-case names.
    RunResult run = run_program({"ZEMLAR2"}, {to_disks(),
                                              {"Disks Menu", Typed("2\r*.bak\r")},
                                              {"Proceed? ", Typed("yes\r"), look},
                                              {"128-byte sectors were freed", {}}});
    EXPECT_FALSE(run.stuck) << run.stuck_on;
    // What would go was listed first, with the expanded mask.
    ASSERT_EQ(asked.size(), 25u);
    EXPECT_EQ(asked[6].substr(54, 14), "A:????????.BAK");
    EXPECT_EQ(asked[10].substr(2, 14), listed("A", "BAK", 1));
    EXPECT_EQ(asked[10].substr(21, 14), listed("B", "BAK", 2));
    EXPECT_EQ(asked[10].substr(40, 14), listed("C", "BAK", 3));
    // The question is 9 characters and the 58 blanks after it are the still empty answer field,
    // which shows that the copy was made before the answer was typed.
    EXPECT_EQ(asked[8].substr(7, 67), "Proceed? " + std::string(58, ' '));
    EXPECT_EQ(run.screen[24].substr(0, 29), "6 128-byte sectors were freed");
    EXPECT_FALSE(file_exists(drive, "A.BAK"));
    EXPECT_FALSE(file_exists(drive, "B.BAK"));
    EXPECT_FALSE(file_exists(drive, "C.BAK"));
    // A mask that was read too widely would take this file along with the others.
    EXPECT_TRUE(file_exists(drive, "KEEP.TXT"));
    // The erase mask is emptied and the listing cleared.
    EXPECT_EQ(at(run, 6, 54, 20), std::string(20, ' '));
    EXPECT_EQ(at(run, 10, 1, 77), std::string(77, ' '));
}

TEST(DisksMenu, NoOrEscAtProceedErasesNothing) {
    // The files are made anew for each answer, so the second pass does not depend on what the
    // first left behind.
    for (const std::vector<std::string>& answer : {Typed("no\r"), Key(kEsc)}) {
        Drive drive = bak_files();
        RunResult run = run_program({"ZEMLAR2"}, {to_disks(),
                                                  {"Disks Menu", Typed("2\r*.BAK\r")},
                                                  {"Proceed? ", answer},
                                                  {"Enter a number", {}}});
        EXPECT_FALSE(run.stuck);
        EXPECT_TRUE(file_exists(drive, "A.BAK"));
        EXPECT_TRUE(file_exists(drive, "B.BAK"));
        EXPECT_TRUE(file_exists(drive, "C.BAK"));
        EXPECT_FALSE(screen_contains("sectors were freed"));
        // The question must be gone as well, so that the menu does not look as if it still waits
        // for an answer.
        EXPECT_FALSE(screen_contains("Proceed?"));
    }
}

TEST(DisksMenu, AnEmptyEraseMaskDoesNothingAndADriveAloneMatchesNothing) {
    Drive drive = bak_files();
    RunResult run =
        run_program({"ZEMLAR2"}, {to_disks(), {"Disks Menu", Typed("2\r\r")}, {"", {}}});
    EXPECT_FALSE(screen_contains("Proceed?"));
    // Under Directory a drive alone lists all its files, but here it must not mean that. The
    // question is still asked, and even after a yes nothing is erased and 0 sectors are reported.
    run = run_program({"ZEMLAR2"}, {to_disks(),
                                    {"Disks Menu", Typed("2\rA:\r")},
                                    {"Proceed? ", Typed("y\r")},
                                    {"sectors were freed", {}}});
    EXPECT_FALSE(run.stuck);
    EXPECT_EQ(run.screen[24].substr(0, 29), "0 128-byte sectors were freed");
    EXPECT_TRUE(file_exists(drive, "A.BAK"));
}

TEST(DisksMenu, AnEraseEmptiesTheDirectoryMask) {
    Drive drive = bak_files();
    // A listing is made first so that the directory field holds a mask. The erase that follows
    // matches no file and is answered with no, and the directory mask is emptied all the same.
    RunResult run = run_program({"ZEMLAR2"}, {to_disks(),
                                              {"Disks Menu", Typed("1\r*.TXT\r")},
                                              {"KEEP", Typed("2\rNONE.X\r")},
                                              {"Proceed? ", Typed("n\r")},
                                              {"Enter a number", {}}});
    EXPECT_FALSE(run.stuck);
    EXPECT_EQ(at(run, 5, 54, 20), std::string(20, ' '));
}

TEST(DisksMenu, NoMaskErasesOutsideTheDrive) {
    // The drive is a folder inside another that holds files a mask might try
    // to reach: by parent references, absolute paths or a link.
    char pattern[] = "/tmp/zemlar-outer-XXXXXX";
    // The drive is set up by hand here, because its folder has to lie inside another one that the
    // test can look into.
    std::string outer = mkdtemp(pattern);
    std::string inner = outer + "/DRIVE";
    ASSERT_EQ(mkdir(inner.c_str(), 0755), 0);
    Drive outside{outer};
    write_file(outside, "VICTIM.TXT", "keep me");
    write_file(outside, "TARGET.TXT", "keep me too");
    // Earlier drive mappings are dropped first, so that A leads to the inner folder and nothing
    // else is mapped.
    platform::dos_reset();
    ASSERT_TRUE(platform::dos_map_drive('A', inner));
    // Drives count from 0 in this call, so 0 is A, whereas a directory entry has 1 for A. Masks
    // without a letter go to this drive.
    platform::dos_set_default_drive(0);
    Drive drive{inner};
    // The link's own name fits *.TXT and *.*, so these masks test whether erasing goes through it
    // to the file it points to.
    ASSERT_EQ(symlink((outer + "/TARGET.TXT").c_str(), (inner + "/LINK.TXT").c_str()), 0);
    // Each mask is confirmed with y, so a no at the question cannot be what keeps the outer files.
    // The drive is not rebuilt between masks.
    for (const char* mask : {"..\\*.*", "../*.*", "/etc/*", "A:..\\..\\*.*", "A:\\..\\*.TXT",
                             "..\\VICTIM.TXT", "*.TXT", "*.*"}) {
        RunResult run =
            run_program({"ZEMLAR2"}, {to_disks(),
                                      {"Disks Menu", Typed(std::string("2\r") + mask + "\r")},
                                      {"Proceed? ", Typed("y\r")},
                                      {"sectors were freed", {}}});
        EXPECT_FALSE(run.stuck) << mask;
        // Comparing the contents catches a file that was emptied or overwritten as well as one
        // that was removed.
        EXPECT_EQ(read_file(outside, "VICTIM.TXT"), "keep me") << mask;
        EXPECT_EQ(read_file(outside, "TARGET.TXT"), "keep me too") << mask;
    }
    // The drive's own folder must also remain, as "..\*.*" would fit it from outside.
    EXPECT_TRUE(file_exists(outside, "DRIVE"));
}

TEST(DisksMenu, QReturnsZeroAndTMinusOne) {
    // T gives -1 both straight away and after a listing, so having used the menu does not change
    // the result.
    struct Case {
        std::vector<std::string> keys;
        int result;
    } cases[] = {{Typed("Q\r"), 0}, {Typed("T\r"), -1}, {Typed("1\r*.*\rT\r"), -1}};
    for (const Case& c : cases) {
        make_drive();
        fresh_program_state();
        // The menu is called directly and not through the main menu, so the session it works on
        // has to be prepared here.
        zemlar2::session().default_drive = 1;
        // -9 is neither of the expected results, so a menu that did not return cannot pass by
        // chance.
        int result = -9;
        EXPECT_TRUE(call_with_keys(c.keys, [&] { result = zemlar2::disks_menu(); }));
        EXPECT_EQ(result, c.result);
    }
}

}  // namespace
