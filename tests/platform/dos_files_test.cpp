// Drives and the handle calls: modes, positions, truncation, deletion and a
// drive that fills up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "tests/platform/dos_test_support.h"

namespace {

using dos_test::read_file;
using dos_test::TempFolder;
using dos_test::write_file;
using platform::DosError;
using platform::OpenMode;
using platform::SeekOrigin;

// Maps a fresh temporary folder as drive A: for one test. The layer's state is global, so it is
// reset on the way in and again on the way out. The destructor body runs before the member is
// destroyed, so the drive is unmapped while its folder still exists.
struct Drive {
    TempFolder folder;
    Drive() {
        platform::dos_reset();
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(platform::dos_map_drive('A', folder.path));
    }
    ~Drive() { platform::dos_reset(); }
};

// Opens a file that the test needs. A refusal is recorded as a failure but does not stop the test,
// which then goes on with whatever value the failed result holds.
uint16_t open_ok(const char* name, OpenMode mode) {
    platform::DosResult r = platform::dos_open(name, mode);
    EXPECT_TRUE(r.ok()) << name;
    return r.value;
}

// Reads from the handle's present position until a read succeeds with a count of zero. A short
// read does not end the loop: 256 bytes come as 36 reads of 7, one of 4, then the empty one.
std::string read_all(uint16_t handle) {
    std::string out;
    char buffer[7];  // small, so reads end inside and at the end of the file
    while (true) {
        platform::DosResult r = platform::dos_read(handle, buffer, sizeof buffer);
        EXPECT_TRUE(r.ok());
        // An error has to end the loop as well, or a refused handle would be read for ever.
        if (!r.ok() || r.value == 0) return out;
        out.append(buffer, r.value);
    }
}

TEST(DosFiles, CreateWriteReadRoundTrip) {
    Drive d;
    platform::DosResult c = platform::dos_create("data.bin");
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.value, 5);  // the first handle after the five standard ones
    std::string bytes;
    // Every byte value once, so a zero, a CR, an LF or the 0x1A that DOS text files end with must
    // pass through unchanged.
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    EXPECT_EQ(platform::dos_write(c.value, bytes.data(), 256).value, 256);
    EXPECT_TRUE(platform::dos_close(c.value).ok());
    // Created as "data.bin", the file is expected on the host in upper case.
    EXPECT_EQ(read_file(d.folder / "DATA.BIN"), bytes);

    uint16_t h = open_ok("DATA.BIN", OpenMode::read);
    EXPECT_EQ(read_all(h), bytes);
    char one;
    // Reading at the end of the file is a success with a count of zero, not an error; read_all
    // depends on this.
    platform::DosResult at_end = platform::dos_read(h, &one, 1);
    EXPECT_TRUE(at_end.ok());
    EXPECT_EQ(at_end.value, 0);
    EXPECT_TRUE(platform::dos_close(h).ok());
    EXPECT_EQ(platform::dos_close(h).error, DosError::invalid_handle);
}

TEST(DosFiles, CreateTruncatesAnExistingFile) {
    Drive d;
    write_file(d.folder / "OLD.TXT", "old contents");
    platform::DosResult c = platform::dos_create("OLD.TXT");
    ASSERT_TRUE(c.ok());
    EXPECT_TRUE(platform::dos_close(c.value).ok());
    EXPECT_EQ(read_file(d.folder / "OLD.TXT"), "");
}

TEST(DosFiles, StandardHandlesAreNotFiles) {
    Drive d;
    char buffer[4] = {'x', 'x', 'x', 'x'};
    for (uint16_t h = 0; h < 5; ++h) {
        SCOPED_TRACE(h);
        EXPECT_EQ(platform::dos_read(h, buffer, 4).error, DosError::invalid_handle);
        // A count of zero means truncation on an open file, so this checks that the handle is
        // refused before that special case is reached.
        EXPECT_EQ(platform::dos_write(h, buffer, 0).error, DosError::invalid_handle);
        EXPECT_EQ(platform::dos_seek(h, 0, SeekOrigin::start).error, DosError::invalid_handle);
        EXPECT_EQ(platform::dos_close(h).error, DosError::invalid_handle);
    }
    // Files get handles 5 to 19, so 20 is the first number past the table, 0xFFFF is far outside
    // it, and 7 is inside it but not open.
    for (uint16_t h : {uint16_t{20}, uint16_t{0xFFFF}, uint16_t{7}})
        EXPECT_EQ(platform::dos_read(h, buffer, 4).error, DosError::invalid_handle);
}

TEST(DosFiles, FifteenHandlesThenTooManyAndCloseAllFreesThem) {
    Drive d;
    write_file(d.folder / "F.TXT", "f");
    std::vector<uint16_t> handles;
    for (int i = 0; i < 15; ++i) handles.push_back(open_ok("F.TXT", OpenMode::read));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(handles[i], 5 + i);
    EXPECT_EQ(platform::dos_open("F.TXT", OpenMode::read).error, DosError::too_many_open_files);
    // Creating needs a handle just as opening does, so it is refused too when all fifteen are
    // taken.
    EXPECT_EQ(platform::dos_create("G.TXT").error, DosError::too_many_open_files);
    platform::dos_close_all_handles();
    char c;
    EXPECT_EQ(platform::dos_read(handles[3], &c, 1).error, DosError::invalid_handle);
    // With the table empty again, the lowest file handle is the one given out.
    EXPECT_EQ(open_ok("F.TXT", OpenMode::read), 5);
}

TEST(DosFiles, OpenModesAreEnforced) {
    Drive d;
    write_file(d.folder / "RW.TXT", "abc");
    write_file(d.folder / "RO.TXT", "ro");
    // A host file without write permission plays the part of a DOS read-only file.
    chmod((d.folder / "RO.TXT").c_str(), 0444);

    EXPECT_EQ(platform::dos_open("RO.TXT", OpenMode::write).error, DosError::access_denied);
    EXPECT_EQ(platform::dos_open("RO.TXT", OpenMode::read_write).error, DosError::access_denied);
    EXPECT_EQ(platform::dos_create("RO.TXT").error, DosError::access_denied);
    // The host would allow this deletion, since removing a name depends on the folder's
    // permissions and not on the file's. The refusal has to come from the DOS layer itself.
    EXPECT_EQ(platform::dos_delete("RO.TXT").error, DosError::access_denied);
    uint16_t ro = open_ok("RO.TXT", OpenMode::read);
    EXPECT_EQ(read_all(ro), "ro");
    EXPECT_EQ(platform::dos_write(ro, "x", 1).error, DosError::access_denied);
    EXPECT_TRUE(platform::dos_close(ro).ok());
    EXPECT_EQ(read_file(d.folder / "RO.TXT"), "ro");

    uint16_t w = open_ok("RW.TXT", OpenMode::write);
    char c;
    EXPECT_EQ(platform::dos_read(w, &c, 1).error, DosError::access_denied);
    EXPECT_EQ(platform::dos_write(w, "X", 1).value, 1);
    EXPECT_TRUE(platform::dos_close(w).ok());
    EXPECT_EQ(read_file(d.folder / "RW.TXT"), "Xbc");  // open does not truncate

    // The file exists and is writable, so the mode value alone is the reason for the refusal.
    EXPECT_EQ(platform::dos_open("RW.TXT", static_cast<OpenMode>(3)).error,
              DosError::invalid_access);
    EXPECT_EQ(platform::dos_open("MISSING.TXT", OpenMode::read).error, DosError::file_not_found);
}

TEST(DosFiles, SeekFromEachOrigin) {
    Drive d;
    write_file(d.folder / "S.TXT", "0123456789");
    uint16_t h = open_ok("S.TXT", OpenMode::read_write);
    struct SeekCase {
        int32_t offset;
        SeekOrigin origin;
        DosError error;
        uint32_t position;  // after the call (unchanged when refused)
    };
    // The rows run in order on one handle of a 10-byte file, and each starts where the last one
    // ended: 4, then 4+2=6, 6-1=5, 10-3=7. A move to before the start is refused, as with 15-16=-1
    // and 10-11=-1. Inserting or reordering rows changes the positions expected after them.
    const SeekCase cases[] = {
        {4, SeekOrigin::start, DosError::none, 4},
        {2, SeekOrigin::current, DosError::none, 6},
        {-1, SeekOrigin::current, DosError::none, 5},
        {-3, SeekOrigin::end, DosError::none, 7},
        {0, SeekOrigin::end, DosError::none, 10},
        {5, SeekOrigin::end, DosError::none, 15},  // past the end is allowed
        {-1, SeekOrigin::start, DosError::invalid_function, 15},
        {-16, SeekOrigin::current, DosError::invalid_function, 15},
        {-11, SeekOrigin::end, DosError::invalid_function, 15},
        {0, static_cast<SeekOrigin>(3), DosError::invalid_function, 15},
        {3, SeekOrigin::start, DosError::none, 3},
    };
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(c.offset);
        platform::DosSeekResult r = platform::dos_seek(h, c.offset, c.origin);
        EXPECT_EQ(r.error, c.error);
        if (r.ok()) {
            EXPECT_EQ(r.position, c.position);
        }
        // A move of zero from the current position reports where the handle stands, which shows
        // that a refused seek left it in place.
        EXPECT_EQ(platform::dos_seek(h, 0, SeekOrigin::current).position, c.position);
    }
    char buffer[3];
    // The last row left the position at 3, so the next three bytes are "345".
    EXPECT_EQ(platform::dos_read(h, buffer, 3).value, 3);
    EXPECT_EQ(std::string(buffer, 3), "345");
    EXPECT_TRUE(platform::dos_close(h).ok());
}

TEST(DosFiles, WriteOfNothingTruncatesAtThePosition) {
    Drive d;
    write_file(d.folder / "T.TXT", "HELLO WORLD");
    uint16_t h = open_ok("T.TXT", OpenMode::read_write);
    EXPECT_EQ(platform::dos_seek(h, 5, SeekOrigin::start).position, 5u);
    // With a count of zero there is no data to fetch, so a null buffer is accepted.
    platform::DosResult r = platform::dos_write(h, nullptr, 0);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.value, 0);
    // The host file is read while the handle is still open, so the new length must have reached
    // the host by the time the call returns.
    EXPECT_EQ(read_file(d.folder / "T.TXT"), "HELLO");
    // Past the end it extends the file with zeros, as DOS does.
    EXPECT_EQ(platform::dos_seek(h, 8, SeekOrigin::start).position, 8u);
    EXPECT_TRUE(platform::dos_write(h, nullptr, 0).ok());
    // The length is given explicitly because a string built from the bare literal would stop at
    // the first zero byte, after "HELLO".
    EXPECT_EQ(read_file(d.folder / "T.TXT"), std::string("HELLO\0\0\0", 8));
    EXPECT_TRUE(platform::dos_close(h).ok());
}

TEST(DosFiles, DeleteFilesButNotFoldersOrHiddenFiles) {
    Drive d;
    write_file(d.folder / "GONE.TXT", "x");
    write_file(d.folder / ".hidden", "x");
    write_file(d.folder / "TARGET.TXT", "target");
    ASSERT_EQ(symlink("TARGET.TXT", (d.folder / "LINK.TXT").c_str()), 0);
    mkdir((d.folder / "DIR").c_str(), 0755);

    EXPECT_TRUE(platform::dos_delete("gone.txt").ok());
    EXPECT_FALSE(dos_test::exists(d.folder / "GONE.TXT"));
    EXPECT_EQ(platform::dos_delete("GONE.TXT").error, DosError::file_not_found);
    EXPECT_EQ(platform::dos_delete("DIR").error, DosError::access_denied);
    EXPECT_TRUE(dos_test::exists(d.folder / "DIR"));
    // A host name with a leading dot is not reachable from the DOS side, not even by its name
    // without the dot.
    EXPECT_EQ(platform::dos_delete("HIDDEN").error, DosError::file_not_found);
    EXPECT_TRUE(dos_test::exists(d.folder / ".hidden"));
    // Wildcards are not expanded by a deletion, so the files still in the folder are left alone.
    EXPECT_EQ(platform::dos_delete("*.*").error, DosError::file_not_found);
    // Deleting a link removes the link, not the file it names.
    EXPECT_TRUE(platform::dos_delete("LINK.TXT").ok());
    // The helper uses lstat, which looks at the link itself, so this would still find a link left
    // behind.
    EXPECT_FALSE(dos_test::exists(d.folder / "LINK.TXT"));
    EXPECT_EQ(read_file(d.folder / "TARGET.TXT"), "target");
}

TEST(DosFiles, FullDriveWritesWhatFits) {
    Drive d;
    TempFolder floppy;
    write_file(floppy / "OLD.DAT", std::string(1000, 'o'));  // one 1024-byte cluster
    // The third argument is the drive's size in bytes. OLD.DAT takes a whole 1024-byte cluster for
    // its 1000 bytes, which leaves 4096-1024=3072.
    ASSERT_TRUE(platform::dos_map_drive('B', floppy.path, 4096));
    platform::DosResult c = platform::dos_create("B:NEW.DAT");
    ASSERT_TRUE(c.ok());
    std::string block(4000, 'n');
    // Three clusters are left.
    EXPECT_EQ(platform::dos_write(c.value, block.data(), 4000).value, 3072);
    EXPECT_EQ(platform::dos_write(c.value, block.data(), 1).value, 0);
    // A full disk still lets a file be created.
    platform::DosResult e = platform::dos_create("B:EMPTY.DAT");
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(platform::dos_write(e.value, "x", 1).value, 0);
    EXPECT_TRUE(platform::dos_close(e.value).ok());
    // Room freed elsewhere can be used.
    EXPECT_TRUE(platform::dos_delete("B:OLD.DAT").ok());
    // Deleting OLD.DAT gave back one cluster, so 1024 of the 2000 bytes fit.
    EXPECT_EQ(platform::dos_write(c.value, block.data(), 2000).value, 1024);
    EXPECT_TRUE(platform::dos_close(c.value).ok());
    // 3072+1024 fills the whole drive, which also shows that the empty file takes up no cluster.
    EXPECT_EQ(read_file(floppy / "NEW.DAT").size(), 4096u);
}

TEST(DosFiles, FullDriveStillFillsTheLastCluster) {
    Drive d;
    TempFolder floppy;
    write_file(floppy / "A.DAT", std::string(1000, 'a'));
    write_file(floppy / "B.DAT", std::string(1024, 'b'));
    // The two files use one cluster each, so this drive is full from the start.
    ASSERT_TRUE(platform::dos_map_drive('B', floppy.path, 2048));
    uint16_t h = open_ok("B:A.DAT", OpenMode::write);
    EXPECT_EQ(platform::dos_seek(h, 0, SeekOrigin::end).position, 1000u);
    // No cluster is free, but the file's own last one has 1024-1000=24 bytes unused, and those can
    // still be written.
    EXPECT_EQ(platform::dos_write(h, std::string(100, 'x').data(), 100).value, 24);
    // Overwriting inside the file needs no room.
    EXPECT_EQ(platform::dos_seek(h, 0, SeekOrigin::start).position, 0u);
    EXPECT_EQ(platform::dos_write(h, std::string(500, 'y').data(), 500).value, 500);
    EXPECT_TRUE(platform::dos_close(h).ok());
    EXPECT_EQ(read_file(floppy / "A.DAT"),
              std::string(500, 'y') + std::string(500, 'a') + std::string(24, 'x'));
}

TEST(DosFiles, DrivesAndTheDefaultDrive) {
    Drive d;
    TempFolder b;
    write_file(d.folder / "WHERE.TXT", "a");
    write_file(b / "WHERE.TXT", "b");
    // A mapping is refused for a folder that does not exist, for a plain file and for a drive name
    // that is not a letter.
    EXPECT_FALSE(platform::dos_map_drive('C', b / "missing"));
    EXPECT_FALSE(platform::dos_map_drive('C', b / "WHERE.TXT"));
    EXPECT_FALSE(platform::dos_map_drive('3', b.path));
    ASSERT_TRUE(platform::dos_map_drive('b', b.path));
    // Folder lookups count drives from 1 for A:, while the default drive calls below count from 0.
    // B: is therefore 2 here and 1 there.
    EXPECT_EQ(platform::dos_drive_folder(1), d.folder.path);
    EXPECT_EQ(platform::dos_drive_folder(2), b.path);
    EXPECT_EQ(platform::dos_drive_folder(3), "");
    EXPECT_EQ(platform::dos_get_default_drive(), 0);
    platform::dos_set_default_drive(2);  // C: is not mapped: ignored
    EXPECT_EQ(platform::dos_get_default_drive(), 0);
    platform::dos_set_default_drive(1);
    EXPECT_EQ(platform::dos_get_default_drive(), 1);
    // A name without a drive letter is looked up on the default drive, which is B: by now.
    EXPECT_EQ(platform::dos_host_path("WHERE.TXT"), b / "WHERE.TXT");
    EXPECT_EQ(platform::dos_host_path("A:WHERE.TXT"), d.folder / "WHERE.TXT");
    EXPECT_EQ(platform::dos_host_path("NOTHERE.TXT"), "");
    platform::dos_reset();
    EXPECT_EQ(platform::dos_get_default_drive(), 0);
    EXPECT_EQ(platform::dos_drive_folder(2), "");
}

TEST(DosFiles, RenameReplacesAFileOfTheNewNameInOneStep) {
    Drive d;
    write_file(d.folder / "NEW.TMP", "new");
    // The lower-case host name checks that the target is matched by its DOS name. A plain host
    // rename would leave two files that differ in case.
    write_file(d.folder / "zemlar.bat", "old");
    ASSERT_TRUE(platform::dos_rename("NEW.TMP", "ZEMLAR.BAT").ok());
    EXPECT_FALSE(dos_test::exists(d.folder / "NEW.TMP"));
    // Asked through the DOS layer, because the test does not settle whether the replaced file is
    // spelled in upper or lower case on the host.
    EXPECT_FALSE(platform::dos_host_path("ZEMLAR.BAT").empty());
    uint16_t h = open_ok("ZEMLAR.BAT", OpenMode::read);
    EXPECT_EQ(read_all(h), "new");
    EXPECT_TRUE(platform::dos_close(h).ok());
    // A new name that is not there yet is created in upper case.
    ASSERT_TRUE(platform::dos_rename("zemlar.bat", "other.txt").ok());
    EXPECT_EQ(read_file(d.folder / "OTHER.TXT"), "new");
}

TEST(DosFiles, RenameRefusals) {
    Drive d;
    TempFolder b;
    ASSERT_TRUE(platform::dos_map_drive('B', b.path));
    write_file(d.folder / "FROM.TXT", "from");
    write_file(d.folder / "LOCKED.TXT", "locked");
    chmod((d.folder / "LOCKED.TXT").c_str(), 0444);
    mkdir((d.folder / "SUB").c_str(), 0755);
    struct Case {
        const char* from;
        const char* to;
        DosError error;
    };
    // The refused rows must leave FROM.TXT where it is, since later rows use it again. The last
    // row really renames it and so has to stay last.
    const Case cases[] = {
        {"MISSING.TXT", "X.TXT", DosError::file_not_found},
        {"FROM.TXT", "B:FROM.TXT", DosError::not_same_device},
        {"FROM.TXT", "LOCKED.TXT", DosError::access_denied},
        {"FROM.TXT", "SUB", DosError::access_denied},
        {"SUB", "DIR2", DosError::file_not_found},
        {"FROM.TXT", "..\\OUT.TXT", DosError::none},  // clamped at the root
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::dos_rename(c.from, c.to).error, c.error) << c.from << " " << c.to;
    }
    // Going up from the root stays at the root, so the file lands in the drive's own folder and
    // not in the one above it.
    EXPECT_EQ(read_file(d.folder / "OUT.TXT"), "from");
    EXPECT_EQ(read_file(d.folder / "LOCKED.TXT"), "locked");
}

}  // namespace

namespace {

// Sets the variables as the batch processor does for the compiler.
void export_variables(const std::vector<std::string>& variables) {
    for (const std::string& v : variables) {
        // Split at the first equals sign, so a folder path that contains one stays whole. Each
        // entry must have the form NAME=value.
        size_t equals = v.find('=');
        setenv(v.substr(0, equals).c_str(), v.c_str() + equals + 1, 1);
    }
}

void clear_variables() {
    // The names come from the layer itself, so variables left by an earlier case are removed too.
    // The environment belongs to the whole process, and leftovers would reach later tests.
    for (const std::string& name : platform::dos_drive_variable_names()) unsetenv(name.c_str());
}

// The drives handed to the compiler through its environment: the same
// folders, the same sizes and the same default drive on the other side.
TEST(DosDriveEnvironment, TheDrivesAndTheirSizesGoAcross) {
    TempFolder a, c;
    // These tests do without the Drive helper, so they reset the layer themselves at both ends.
    platform::dos_reset();
    ASSERT_TRUE(platform::dos_map_drive('A', a.path, 4096));
    ASSERT_TRUE(platform::dos_map_drive('C', c.path));
    platform::dos_set_default_drive(2);
    std::vector<std::string> variables = platform::dos_drive_environment();
    // The value is the size in bytes, a colon and the folder. C: was mapped without a size and
    // goes across as 0.
    EXPECT_NE(std::find(variables.begin(), variables.end(), "ZEMLAR_DRIVE_A=4096:" + a.path),
              variables.end());
    EXPECT_NE(std::find(variables.begin(), variables.end(), "ZEMLAR_DRIVE_C=0:" + c.path),
              variables.end());
    EXPECT_NE(std::find(variables.begin(), variables.end(), "ZEMLAR_DEFAULT_DRIVE=C"),
              variables.end());

    // The reset stands in for the other process: whatever is mapped after this point came from the
    // variables.
    platform::dos_reset();
    export_variables(variables);
    ASSERT_TRUE(platform::dos_map_drives_from_environment());
    // Cleared before the checks, so they show what was mapped and not what is still in the
    // environment.
    clear_variables();
    EXPECT_EQ(platform::dos_drive_folder(1), a.path);
    EXPECT_EQ(platform::dos_drive_folder(3), c.path);
    EXPECT_TRUE(platform::dos_drive_folder(2).empty());
    EXPECT_EQ(platform::dos_get_default_drive(), 2);
    // A: is as full as it was: 4 KiB and no more.
    platform::DosResult f = platform::dos_create("A:BIG.BIN");
    ASSERT_TRUE(f.ok());
    std::string bytes(5000, 'x');
    EXPECT_EQ(platform::dos_write(f.value, bytes.data(), 5000).value, 4096);
    (void)platform::dos_close(f.value);
    platform::dos_reset();
}

// Without the variables, or with ones that name no usable default drive,
// nothing is mapped and the caller's own drives stay.
TEST(DosDriveEnvironment, WithoutAUsableDefaultNothingChanges) {
    TempFolder a, b;
    // Each row after the first spoils one thing. The large size is about 10^20, beyond the 1.8 x
    // 10^19 that 64 bits can hold, so it must not wrap to a usable number. The last row shows that
    // the default drive must be an upper-case letter, although mapping a drive by hand accepts a
    // lower-case one.
    struct Case {
        const char* what;
        std::vector<std::string> variables;
    } cases[] = {
        {"none", {}},
        {"the default not mapped", {"ZEMLAR_DRIVE_B=0:" + b.path, "ZEMLAR_DEFAULT_DRIVE=C"}},
        {"a missing folder", {"ZEMLAR_DRIVE_B=0:" + b.path + "/gone", "ZEMLAR_DEFAULT_DRIVE=B"}},
        {"no size", {"ZEMLAR_DRIVE_B=" + b.path, "ZEMLAR_DEFAULT_DRIVE=B"}},
        {"a size too large",
         {"ZEMLAR_DRIVE_B=99999999999999999999:" + b.path, "ZEMLAR_DEFAULT_DRIVE=B"}},
        {"a bad letter", {"ZEMLAR_DRIVE_B=0:" + b.path, "ZEMLAR_DEFAULT_DRIVE=b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::dos_reset();
        // A: plays the caller's own drive, which has to survive the refused import.
        ASSERT_TRUE(platform::dos_map_drive('A', a.path));
        export_variables(c.variables);
        EXPECT_FALSE(platform::dos_map_drives_from_environment());
        clear_variables();
        EXPECT_EQ(platform::dos_drive_folder(1), a.path);
        // In the row with default C: the entry for B: is valid by itself, yet B: must stay
        // unmapped: the variables are taken together or not at all.
        EXPECT_TRUE(platform::dos_drive_folder(2).empty());
        EXPECT_EQ(platform::dos_get_default_drive(), 0);
    }
    // Unmaps A: before its temporary folder is removed at the end of the test.
    platform::dos_reset();
}

}  // namespace
