// The file-control-block services: parse file name, search first/next into
// the transfer area, file size in records.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "tests/platform/dos_test_support.h"

namespace {

using dos_test::TempFolder;
using dos_test::write_file;

// These tests build file control blocks byte by byte, pass them to the DOS services and check the
// return codes and the bytes left behind. Parse tests start from a pre-filled block, so that
// writes outside the expected fields show. Search tests set a transfer area first, start a search
// and step through it, reading each entry from that area before the next step overwrites it. Size
// tests fill a block through the parser and read the record count out of it. Drive mappings and
// the transfer area outlast a call, so they are set before it and cleared when the test ends.
std::string field(const uint8_t* fcb) {
    return std::string(reinterpret_cast<const char*>(fcb + 1), 11);
}

// One row of a parse table. Result 00h means no wildcard, 01h a wildcard in the name or extension,
// FFh a drive that is not mapped. Drive 0 is the default drive and 1 is A. The consumed count is
// where the text goes on: "FOO BAR" gives 3 and stops before the blank.
struct ParseCase {
    const char* text;
    uint8_t control;
    uint8_t result;
    uint8_t drive;
    const char* name;  // the 11 characters of name and extension
    size_t consumed;
};

TEST(DosParse, ControlZeroTable) {
    TempFolder a, b;
    platform::dos_reset();
    ASSERT_TRUE(platform::dos_map_drive('A', a.path));
    ASSERT_TRUE(platform::dos_map_drive('B', b.path));
    const ParseCase cases[] = {
        {"*.*", 0, 0x01, 0, "???????????", 3},
        {"b:foo.txt", 0, 0x00, 2, "FOO     TXT", 9},
        {"FOOBAR.C", 0, 0x00, 0, "FOOBAR  C  ", 8},
        {"A:", 0, 0x00, 1, "           ", 2},
        {".TXT", 0, 0x00, 0, "        TXT", 4},
        // Extra characters of a field are passed over, as DOS does.
        {"TOOLONGNAME.TXTX", 0, 0x00, 0, "TOOLONGNTXT", 16},
        {"X:FOO", 0, 0xFF, 24, "FOO        ", 5},
        {"FOO BAR", 0, 0x00, 0, "FOO        ", 3},
        {"a\\b", 0, 0x00, 0, "A          ", 1},
        {"FO?.T*", 0, 0x01, 0, "FO?     T??", 6},
        {"F*X.C", 0, 0x01, 0, "F???????C  ", 5},
        {"foo.txt.bak", 0, 0x00, 0, "FOO     TXT", 7},
        {"FOO.", 0, 0x00, 0, "FOO        ", 4},
        {"  \tFOO", 0, 0x00, 0, "FOO        ", 6},
        {";FOO", 0, 0x00, 0, "           ", 0},
        {"", 0, 0x00, 0, "           ", 0},
        {"FOO:BAR", 0, 0x00, 0, "FOO        ", 3},
        {"FOO+BAR", 0, 0x00, 0, "FOO        ", 3},
        {"FOO,BAR", 0, 0x00, 0, "FOO        ", 3},
        {"FOO|BAR", 0, 0x00, 0, "FOO        ", 3},
        {"FOO\"", 0, 0x00, 0, "FOO        ", 3},
        {"FOO\x01", 0, 0x00, 0, "FOO        ", 3},
        {"$$$.$$$", 0, 0x00, 0, "$$$     $$$", 7},
        {"B:*", 0, 0x01, 2, "????????   ", 3},
        // Skipping one leading separator (and blanks around it).
        {";FOO", 1, 0x00, 0, "FOO        ", 4},
        {" : FOO", 1, 0x00, 0, "FOO        ", 6},
        {".TXT", 1, 0x00, 0, "TXT        ", 4},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t fcb[37];
        // The marker proves that blanks in the result were written by the parser, and lets the
        // check on byte 12 catch a write past the extension.
        std::memset(fcb, 0xAA, sizeof fcb);
        size_t consumed = 999;
        EXPECT_EQ(platform::dos_parse_file_name(c.text, c.control, fcb, &consumed), c.result);
        EXPECT_EQ(fcb[0], c.drive);
        EXPECT_EQ(field(fcb), c.name);
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(fcb[12], 0xAA);  // the rest of the FCB is not touched
    }
    platform::dos_reset();
}

// Control bits 02h, 04h and 08h keep the old drive, name and extension when the text gives none;
// with the bit clear, a missing field is reset. ".TXT" with 04h keeps OLDNAME, takes TXT and sets
// the drive to 0. A field that is given replaces the old one even when its bit is set, as "A:NEW"
// does with 02h.
TEST(DosParse, KeepBitsLeaveFieldsThatAreNotGiven) {
    TempFolder a;
    platform::dos_reset();
    ASSERT_TRUE(platform::dos_map_drive('A', a.path));
    const ParseCase cases[] = {
        {"", 0x0E, 0x00, 3, "OLDNAME OLD", 0},     {"", 0x00, 0x00, 0, "           ", 0},
        {".TXT", 0x04, 0x00, 0, "OLDNAME TXT", 4}, {"NEW", 0x08, 0x00, 0, "NEW     OLD", 3},
        {"NEW", 0x02, 0x00, 3, "NEW        ", 3},  {"A:NEW", 0x02, 0x00, 1, "NEW        ", 5},
        {"NEW.", 0x08, 0x00, 0, "NEW        ", 4},  // a dot gives an empty extension
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t fcb[37] = {3, 'O', 'L', 'D', 'N', 'A', 'M', 'E', ' ', 'O', 'L', 'D'};
        size_t consumed = 999;
        EXPECT_EQ(platform::dos_parse_file_name(c.text, c.control, fcb, &consumed), c.result);
        EXPECT_EQ(fcb[0], c.drive);
        EXPECT_EQ(field(fcb), c.name);
        EXPECT_EQ(consumed, c.consumed);
    }
    platform::dos_reset();
}

// A drive with normal, hidden, read-only files, a folder and names DOS
// does not see.
struct SearchDrive {
    TempFolder folder;
    time_t stamp = 0;
    SearchDrive() {
        write_file(folder / "FOO.C", "c");
        write_file(folder / "foo.h", std::string(300, 'h'));
        write_file(folder / "FOOBAR", "");
        write_file(folder / "readme.txt", "12345");
        // The extension is longer than three characters, so searching README with any extension
        // must give README.TXT alone.
        write_file(folder / "README.markdown", "not seen");
        // The leading dot makes this a hidden file, which DOS sees under the name HIDDEN.
        write_file(folder / ".hidden", "dot");
        write_file(folder / "secret.dat", "unreadable");
        // Without read permission the file counts as hidden, so a plain search passes over it.
        chmod((folder / "secret.dat").c_str(), 0200);
        write_file(folder / "ro.txt", "ro");
        chmod((folder / "ro.txt").c_str(), 0444);
        mkdir((folder / "sub").c_str(), 0755);
        write_file(folder / "sub/deep.txt", "deep");
        // 2001-02-03 04:05:06 local time on FOO.C.
        tm t{};
        // The tm structure counts years from 1900 and months from 0, so 101 and 1 mean February
        // 2001.
        t.tm_year = 101;
        t.tm_mon = 1;
        t.tm_mday = 3;
        t.tm_hour = 4;
        t.tm_min = 5;
        t.tm_sec = 6;
        t.tm_isdst = -1;
        stamp = mktime(&t);
        timespec times[2] = {{stamp, 0}, {stamp, 0}};
        utimensat(AT_FDCWD, (folder / "FOO.C").c_str(), times, 0);
        platform::dos_reset();
        EXPECT_TRUE(platform::dos_map_drive('A', folder.path));
    }
    ~SearchDrive() {
        // The tests register a local array as the transfer area, so it must not stay registered
        // after they return.
        platform::dos_set_dta(nullptr);
        platform::dos_reset();
    }
};

// An extended FCB for a search: FFh, five zeros, the attribute, then the FCB.
std::vector<uint8_t> extended_fcb(uint8_t attribute, uint8_t drive, const char* pattern) {
    std::vector<uint8_t> x(44, 0);
    x[0] = 0xFF;
    x[6] = attribute;
    x[7] = drive;
    // The name field starts at 8, after the 7 prefix bytes and the drive. Eleven bytes are copied,
    // so the pattern must be padded with blanks to that length.
    std::memcpy(x.data() + 8, pattern, 11);
    return x;
}

// Turns the padded fields into a readable name: "FOO     " and "C  " give FOO.C, and a blank
// extension gives no dot. The 7 prefix bytes of an extended entry move its name from offset 1 to
// 8.
std::string found_name(const uint8_t* dta, bool extended) {
    const uint8_t* p = dta + (extended ? 7 : 0);
    std::string name(reinterpret_cast<const char*>(p + 1), 8);
    std::string ext(reinterpret_cast<const char*>(p + 9), 3);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? name : name + "." + ext;
}

// Runs a search to its end and returns the names in the order found. The dta argument must be the
// area last given to dos_set_dta, as the names are read from it. A nonzero result ends the loop,
// so a search without a match gives an empty list.
std::vector<std::string> search_all(const uint8_t* fcb, uint8_t* dta) {
    std::vector<std::string> names;
    bool extended = fcb[0] == 0xFF;
    for (uint8_t r = platform::dos_search_first(fcb); r == 0; r = platform::dos_search_next())
        names.push_back(found_name(dta, extended));
    return names;
}

// The attribute adds to the normal files: 02h hidden ones, 10h folders, 16h both. Read-only files
// are found with 00h too. The lists are compared in order, so the sorted order of the results is
// checked as well.
TEST(DosSearch, AttributesChooseWhichEntriesAreFound) {
    SearchDrive d;
    uint8_t dta[128];
    platform::dos_set_dta(dta);
    using V = std::vector<std::string>;
    struct SearchCase {
        uint8_t attribute;
        const char* pattern;
        V names;
    };
    const SearchCase cases[] = {
        {0x00, "???????????", V{"FOO.C", "FOO.H", "FOOBAR", "README.TXT", "RO.TXT"}},
        {0x02, "???????????",
         V{"FOO.C", "FOO.H", "FOOBAR", "HIDDEN", "README.TXT", "RO.TXT", "SECRET.DAT"}},
        {0x10, "???????????", V{"FOO.C", "FOO.H", "FOOBAR", "README.TXT", "RO.TXT", "SUB"}},
        {0x16, "???????????",
         V{"FOO.C", "FOO.H", "FOOBAR", "HIDDEN", "README.TXT", "RO.TXT", "SECRET.DAT", "SUB"}},
        {0x00, "FOO     ???", V{"FOO.C", "FOO.H"}},
        {0x00, "foo     c  ", V{"FOO.C"}},
        {0x00, "????????TXT", V{"README.TXT", "RO.TXT"}},
        {0x00, "README  ???", V{"README.TXT"}},  // README.markdown is not seen
        {0x00, "NOTHING ???", V{}},
        {0x08, "???????????", V{}},  // no volume labels here
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.pattern + std::to_string(c.attribute));
        std::vector<uint8_t> x = extended_fcb(c.attribute, 0, c.pattern);
        EXPECT_EQ(search_all(x.data(), dta), c.names);
    }
}

// After the 7 prefix bytes and the drive byte comes a 32-byte directory entry, at offsets 8 to 39.
// The pattern has no wildcard, so the one match ends the search, and asking again must not restart
// it.
TEST(DosSearch, ExtendedEntryLayout) {
    SearchDrive d;
    uint8_t dta[128];
    std::memset(dta, 0xAA, sizeof dta);
    platform::dos_set_dta(dta);
    std::vector<uint8_t> x = extended_fcb(0x02, 1, "FOO     C  ");
    ASSERT_EQ(platform::dos_search_first(x.data()), 0x00);
    EXPECT_EQ(dta[0], 0xFF);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(dta[i], 0);
    EXPECT_EQ(dta[6], 0x02);  // the search attribute
    EXPECT_EQ(dta[7], 1);     // drive A
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dta + 8), 11), "FOO     C  ");
    EXPECT_EQ(dta[19], platform::kAttrArchive);
    for (int i = 20; i < 30; ++i) EXPECT_EQ(dta[i], 0);
    // DOS time stores seconds in units of two, so 6 becomes 3 and the word is 8192 + 160 + 3 =
    // 8355.
    EXPECT_EQ(dta[30] | dta[31] << 8, 4 << 11 | 5 << 5 | 3);             // 04:05:06
    EXPECT_EQ(dta[32] | dta[33] << 8, (2001 - 1980) << 9 | 2 << 5 | 3);  // 2001-02-03
    EXPECT_EQ(dta[34] | dta[35] << 8, 0);
    EXPECT_EQ(dta[36] | dta[37] << 8 | dta[38] << 16 | dta[39] << 24, 1);
    EXPECT_EQ(dta[40], 0xAA);  // nothing past the entry
    EXPECT_EQ(platform::dos_search_next(), 0xFF);
    EXPECT_EQ(platform::dos_search_next(), 0xFF);
}

TEST(DosSearch, EntryAttributesAndSizes) {
    SearchDrive d;
    uint8_t dta[128];
    platform::dos_set_dta(dta);
    struct AttrCase {
        const char* pattern;
        uint8_t attribute;
        uint32_t size;
    };
    // The 300-byte file needs the second size byte (2Ch, then 01h), which the one-byte FOO.C does
    // not exercise.
    const AttrCase cases[] = {
        {"FOO     H  ", platform::kAttrArchive, 300},
        {"RO      TXT", platform::kAttrArchive | platform::kAttrReadOnly, 2},
        {"HIDDEN     ", platform::kAttrArchive | platform::kAttrHidden, 3},
        {"SECRET  DAT", platform::kAttrArchive | platform::kAttrHidden, 10},
        {"SUB        ", platform::kAttrDirectory, 0},
    };
    for (const AttrCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Attribute 16h lets the search reach the hidden files and the folder; without it three of
        // the rows would find nothing.
        std::vector<uint8_t> x = extended_fcb(0x16, 0, c.pattern);
        ASSERT_EQ(platform::dos_search_first(x.data()), 0x00);
        EXPECT_EQ(dta[19], c.attribute);
        EXPECT_EQ(static_cast<uint32_t>(dta[36] | dta[37] << 8 | dta[38] << 16 | dta[39] << 24),
                  c.size);
    }
}

// Without the prefix every offset is 7 lower than in an extended entry: the attribute is at 12 and
// the size at 29.
TEST(DosSearch, NormalFcbEntryLayoutAndDefaultDrive) {
    SearchDrive d;
    TempFolder b;
    write_file(b / "ONLY.B", "bb");
    ASSERT_TRUE(platform::dos_map_drive('B', b.path));
    // The default drive counts from 0, so 1 is B. The drive byte of an FCB counts from 1 and keeps
    // 0 for the default.
    platform::dos_set_default_drive(1);
    uint8_t dta[128];
    platform::dos_set_dta(dta);
    uint8_t fcb[37] = {};
    std::memcpy(fcb + 1, "???????????", 11);
    ASSERT_EQ(platform::dos_search_first(fcb), 0x00);
    EXPECT_EQ(dta[0], 2);  // the drive it was found on, not 0
    EXPECT_EQ(found_name(dta, false), "ONLY.B");
    EXPECT_EQ(dta[12], platform::kAttrArchive);
    EXPECT_EQ(dta[29], 2);
    EXPECT_EQ(platform::dos_search_next(), 0xFF);
    fcb[0] = 1;
    EXPECT_EQ(search_all(fcb, dta).size(), 5u);
    fcb[0] = 5;  // E: is not mapped
    EXPECT_EQ(platform::dos_search_first(fcb), 0xFF);
}

TEST(DosSearch, NextContinuesTheLatestSearchIntoTheCurrentArea) {
    SearchDrive d;
    uint8_t first_area[128], second_area[128];
    platform::dos_set_dta(first_area);
    std::vector<uint8_t> all = extended_fcb(0, 0, "???????????");
    std::vector<uint8_t> txt = extended_fcb(0, 0, "????????TXT");
    ASSERT_EQ(platform::dos_search_first(all.data()), 0x00);
    EXPECT_EQ(found_name(first_area, true), "FOO.C");
    ASSERT_EQ(platform::dos_search_first(txt.data()), 0x00);
    EXPECT_EQ(found_name(first_area, true), "README.TXT");
    platform::dos_set_dta(second_area);
    ASSERT_EQ(platform::dos_search_next(), 0x00);
    EXPECT_EQ(found_name(second_area, true), "RO.TXT");
    EXPECT_EQ(found_name(first_area, true), "README.TXT");
    EXPECT_EQ(platform::dos_search_next(), 0xFF);
}

// A normal FCB naming a file with a record size.
std::vector<uint8_t> size_fcb(const char* name, uint16_t record_size) {
    std::vector<uint8_t> fcb(37, 0xEE);
    size_t consumed = 0;
    EXPECT_EQ(platform::dos_parse_file_name(name, 0, fcb.data(), &consumed), 0x00);
    fcb[14] = static_cast<uint8_t>(record_size);
    fcb[15] = static_cast<uint8_t>(record_size >> 8);
    return fcb;
}

// The count is the file size divided by the record size, rounded up: 129 bytes in records of 128
// give 2, 300 in records of 100 give exactly 3, and an empty file gives 0.
TEST(DosFileSize, RecordsRoundedUp) {
    SearchDrive d;
    write_file(d.folder / "S128.DAT", std::string(128, 's'));
    write_file(d.folder / "S129.DAT", std::string(129, 's'));
    write_file(d.folder / "S256.DAT", std::string(256, 's'));
    write_file(d.folder / "EMPTY.DAT", "");
    struct SizeCase {
        const char* name;
        uint16_t record_size;
        uint32_t records;
    };
    const SizeCase cases[] = {
        {"S128.DAT", 128, 1}, {"S129.DAT", 128, 2}, {"S256.DAT", 128, 2}, {"EMPTY.DAT", 128, 0},
        {"S129.DAT", 1, 129}, {"S129.DAT", 0, 2},   {"foo.h", 100, 3},    {"A:S256.DAT", 512, 1},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.record_size));
        std::vector<uint8_t> fcb = size_fcb(c.name, c.record_size);
        ASSERT_EQ(platform::dos_file_size(fcb.data()), 0x00);
        EXPECT_EQ(fcb[33] | fcb[34] << 8 | fcb[35] << 16, c.records);
        // The high byte of the random record is set only for small records
        // (an unset record size counts as 128).
        uint16_t effective = c.record_size ? c.record_size : 128;
        // For records under 64 bytes the count has a fourth byte: with size 1 it is 129 >> 24,
        // which is 0. For larger records the EEh put there by size_fcb must survive.
        EXPECT_EQ(fcb[36], effective < 64 ? (c.records >> 24) : 0xEE);
    }
}

// A normal FCB has no attribute byte to ask for hidden files or folders, and a size needs one
// exact name. The parse result is ignored because the wildcard rows return 01h there.
TEST(DosFileSize, MissingHiddenOrWildcardIsFF) {
    SearchDrive d;
    for (const char* name : {"MISSING.DAT", "HIDDEN", "SUB", "*.C", "FOO.?"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> fcb(37, 0);
        size_t consumed = 0;
        (void)platform::dos_parse_file_name(name, 0, fcb.data(), &consumed);
        fcb[14] = 128;
        EXPECT_EQ(platform::dos_file_size(fcb.data()), 0xFF);
        EXPECT_EQ(fcb[33], 0);
    }
}

// The major number is in the low byte and the minor in the high one, so 2.11 is 0B02h.
TEST(DosVersion, TwoPointEleven) {
    uint16_t v = platform::dos_get_version();
    EXPECT_EQ(v & 0xFF, 2);
    EXPECT_EQ(v >> 8, 11);
}

}  // namespace
