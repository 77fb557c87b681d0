// The directory reader over the DOS FCB search: what it finds, the table it
// fills, the order it sorts in, and the masks it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "program_harness.h"
#include "zemlar2/disks/directory.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace testing_zemlar;
using namespace zemlar2;

// mkdtemp fills in the X's of the local array and returns a pointer into it, so the name has to be
// copied into the returned string before the array goes out of scope.
std::string make_folder() {
    char pattern[] = "/tmp/zemlar-disk-XXXXXX";
    const char* folder = mkdtemp(pattern);
    EXPECT_NE(folder, nullptr);
    return folder;
}

// A drive with files of these sizes, a hidden file of each kind and a folder.
Drive sized_drive() {
    Drive drive = make_drive();
    fresh_program_state();
    write_file(drive, "ZERO.DAT", "");
    // 128 and 129 bytes lie on the two sides of a record boundary, so these files should show as
    // one sector and two.
    write_file(drive, "ONE.DAT", std::string(128, 'a'));
    write_file(drive, "TWO.DAT", std::string(129, 'b'));
    write_file(drive, ".HIDE.DAT", "x");
    write_file(drive, "LOCKED.DAT", "x");
    // Mode 0200 leaves the owner only the write bit. The name still fits *.DAT, so only the
    // unreadable state can keep this file out of a listing.
    EXPECT_EQ(chmod((drive.folder + "/LOCKED.DAT").c_str(), 0200), 0);  // owner cannot read
    EXPECT_EQ(mkdir((drive.folder + "/FOLDER.DAT").c_str(), 0755), 0);
    return drive;
}

// Runs the reader over a table with one entry more than it is told about, so that a write past the
// end lands in memory the test can check. The count comes back through a pointer because the
// caller also needs the table, and it can be negative.
std::vector<DirEntry> read_all(const char* mask, int* count, int capacity = 64) {
    std::vector<DirEntry> table(static_cast<size_t>(capacity) + 1);
    // A drive number of 0xEE marks an entry the reader never wrote, since the drives it finds are
    // small numbers from 1.
    std::memset(table.data(), 0xEE, table.size() * sizeof(DirEntry));
    *count = read_directory(mask, table.data(), static_cast<uint16_t>(capacity * 17));
    return table;
}

TEST(DisksDirectory, EntriesCarryNameExtensionSectorsAndDrive) {
    sized_drive();
    int n = 0;
    std::vector<DirEntry> t = read_all("*.DAT", &n);
    ASSERT_EQ(n, 3);  // neither hidden file nor the folder
    // Sorting first keeps the test from depending on the order in which the search found the
    // files.
    std::qsort(t.data(), 3, sizeof(DirEntry), compare_dir_entries);
    struct {
        const char* name;
        uint16_t sectors;
    } expected[] = {{"ONE", 1}, {"TWO", 2}, {"ZERO", 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(t[i].name, expected[i].name);
        EXPECT_STREQ(t[i].extension, "DAT");
        EXPECT_EQ(t[i].sectors, expected[i].sectors) << expected[i].name;
        EXPECT_EQ(t[i].drive, 1);
        // In a DOS attribute byte these are the hidden (0x02), system (0x04) and directory (0x10)
        // bits.
        EXPECT_EQ(t[i].attribute & 0x16, 0);
    }
    // The entry after the last is untouched.
    EXPECT_EQ(t[3].drive, 0xEE);
}

TEST(DisksDirectory, SectorsCountPartialRecordsWhole) {
    Drive drive = make_drive();
    fresh_program_state();
    // Sizes are rounded up to whole 128-byte records, and an empty file still counts as one. 70000
    // / 128 is 546.9, hence 547. That size does not fit in 16 bits: cut to 4464 it would give 35.
    struct {
        size_t bytes;
        uint16_t sectors;
    } cases[] = {{0, 1}, {1, 1}, {127, 1}, {128, 1}, {129, 2}, {256, 2}, {257, 3}, {70000, 547}};
    for (const auto& c : cases) {
        // Each pass overwrites the same file, so the mask keeps finding exactly one entry, with
        // the new size.
        write_file(drive, "F.BIN", std::string(c.bytes, 'z'));
        int n = 0;
        std::vector<DirEntry> t = read_all("F.BIN", &n);
        ASSERT_EQ(n, 1);
        EXPECT_EQ(t[0].sectors, c.sectors) << c.bytes;
    }
}

TEST(DisksDirectory, AFullTableGivesTheCountNegated) {
    Drive drive = make_drive();
    fresh_program_state();
    for (int i = 0; i < 5; ++i) write_file(drive, "F" + std::to_string(i) + ".TXT", "x");
    int n = 0;
    // Five files match and there is room for three: the table is filled, and the minus sign tells
    // the caller that more were left out.
    std::vector<DirEntry> t = read_all("*.TXT", &n, 3);
    EXPECT_EQ(n, -3);
    EXPECT_EQ(t[3].drive, 0xEE);  // nothing written past the table
    // With room for exactly five the count stays positive, so a full table alone is not enough for
    // the sign; a further match must exist.
    read_all("*.TXT", &n, 5);
    EXPECT_EQ(n, 5);  // exactly full, nothing more matches
    // A table of 16 bytes holds no entry.
    DirEntry one{};
    // An entry takes 17 bytes, so 16 is one short. The result is a plain 0 although files match,
    // because zero cannot carry the sign.
    EXPECT_EQ(read_directory("*.TXT", &one, 16), 0);
}

TEST(DisksDirectory, AnEmptyMaskIsStarDotStar) {
    Drive drive = make_drive();
    fresh_program_state();
    write_file(drive, "A.TXT", "x");
    write_file(drive, "B", "x");
    int n = 0;
    read_all("", &n);
    EXPECT_EQ(n, 2);
}

TEST(DisksDirectory, MasksThatDoNotParseWholeFindNothing) {
    Drive drive = make_drive();
    fresh_program_state();
    write_file(drive, "A.TXT", "x");
    // A.TXT exists, so a reader that used only the part of "A.TXT;" it could parse would find one
    // file. What is left over after parsing has to refuse the whole mask.
    for (const char* mask :
         {"..\\*.*", "/etc/*", "A:..\\..\\*.*", "\\*.*", "*.* X", "A.TXT;", "Q:*.*", "A:\\*.*"}) {
        // Starting from 7 shows that the 0 comes from the reader and is not left over.
        int n = 7;
        read_all(mask, &n);
        EXPECT_EQ(n, 0) << mask;
    }
}

TEST(DisksDirectory, ADriveLetterSearchesThatDrive) {
    Drive drive = make_drive();
    fresh_program_state();
    std::string other = make_folder();
    ASSERT_TRUE(platform::dos_map_drive('B', other));
    write_file(Drive{other}, "ON_B.TXT", "x");
    write_file(drive, "ON_A.TXT", "x");
    int n = 0;
    // The lower-case letter must pick drive B although ON_A.TXT on the other drive fits *.* too; a
    // count of 1 shows that only B was searched.
    std::vector<DirEntry> t = read_all("b:*.*", &n);
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(t[0].name, "ON_B");
    EXPECT_EQ(t[0].drive, 2);
    char path[kDirEntryPathBytes];
    EXPECT_STREQ(dir_entry_path(&t[0], path), "B:ON_B.TXT");
}

TEST(DisksDirectory, TheComparatorOrdersByNameThenExtension) {
    auto entry = [](const char* name, const char* extension) {
        DirEntry e{};
        e.drive = 1;
        std::strcpy(e.name, name);
        std::strcpy(e.extension, extension);
        return e;
    };
    // The whole name decides before the extension is looked at. Comparing the two run together
    // would put FOOBAR before FOOC and FOOH, as B sorts before C and H.
    std::vector<DirEntry> t = {entry("FOOBAR", ""), entry("FOO", "H"), entry("B", "Z"),
                               entry("FOO", "C"),   entry("A", "ZZZ"), entry("FOO", "")};
    std::qsort(t.data(), t.size(), sizeof(DirEntry), compare_dir_entries);
    const char* expected[][2] = {{"A", "ZZZ"}, {"B", "Z"},   {"FOO", ""},
                                 {"FOO", "C"}, {"FOO", "H"}, {"FOOBAR", ""}};
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_STREQ(t[i].name, expected[i][0]) << i;
        EXPECT_STREQ(t[i].extension, expected[i][1]) << i;
    }
    DirEntry a = entry("X", "A");
    DirEntry b = entry("X", "A");
    EXPECT_EQ(compare_dir_entries(&a, &b), 0);
}

TEST(DisksDirectory, PathsHaveTheDriveLetterAndAPoint) {
    DirEntry e{};
    e.drive = 3;
    std::strcpy(e.name, "README");
    char out[kDirEntryPathBytes];
    // Drive 3 gives the letter C, and the point is written even when the extension is empty.
    EXPECT_STREQ(dir_entry_path(&e, out), "C:README.");
    std::strcpy(e.name, "ABCDEFGH");
    std::strcpy(e.extension, "XYZ");
    e.drive = 1;
    EXPECT_STREQ(dir_entry_path(&e, out), "A:ABCDEFGH.XYZ");
    // Fields without their zero are cut at their size.
    std::memset(e.name, 'N', sizeof e.name);
    std::memset(e.extension, 'E', sizeof e.extension);
    EXPECT_STREQ(dir_entry_path(&e, out), "A:NNNNNNNN.EEE");
}

TEST(DisksDirectory, ParseAndTheExtendedSearchBlock) {
    fresh_program_state();
    make_drive();
    uint8_t fcb[kFcbBytes] = {};
    EXPECT_TRUE(parse_file_name(fcb, "A:FOO.C"));
    EXPECT_EQ(fcb[0], 1);
    // The name is padded to eight characters and the extension to three, with no point between
    // them.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fcb + 1), 11), "FOO     C  ");
    EXPECT_FALSE(parse_file_name(fcb, "FOO.C/X"));
    uint8_t xfcb[kExtendedFcbBytes];
    // The 0x55 fill shows which bytes get written: the zeros expected in bytes 1 to 5 cannot be
    // leftovers.
    std::memset(xfcb, 0x55, sizeof xfcb);
    EXPECT_TRUE(make_search_fcb(0x06, xfcb, "*.BAK"));
    EXPECT_EQ(xfcb[0], 0xFF);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(xfcb[i], 0);
    EXPECT_EQ(xfcb[6], 0x06);
    EXPECT_EQ(xfcb[7], 0);  // the default drive
    // The star becomes question marks up to the end of the name field. The ordinary block starts
    // at byte 7, so its name starts at byte 8.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(xfcb + 8), 11), "????????BAK");
    std::memset(xfcb, 0x55, sizeof xfcb);
    EXPECT_FALSE(make_search_fcb(0, xfcb, "..\\X"));
    EXPECT_EQ(xfcb[0], 0x55);  // the header is not written on failure
}

TEST(DisksDirectory, TheSaveBufferTableStaysInsideTheSegment) {
    fresh_program_state();
    uint16_t bytes = 0;
    DirEntry* table = save_buffer_table(&bytes);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(table), segment_bytes() + kHeapStart);
    EXPECT_EQ(bytes, session().save_capacity);
    // A damaged image: start and capacity running past the segment's end.
    session().save_buffer_start = 0xFF00;
    session().save_capacity = 0x8000;
    table = save_buffer_table(&bytes);
    // The segment ends at 0x10000, which leaves 0x100 bytes from 0xFF00. The full capacity would
    // have run on to 0x17F00.
    EXPECT_EQ(bytes, 0x100);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(table), segment_bytes() + 0xFF00);
}

}  // namespace
