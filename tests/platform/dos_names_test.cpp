// Names and confinement: every DOS name resolves inside its drive's folder or
// not at all.
#include "platform/dos_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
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

// The tree: top/a is drive A; top/outside and top/x lie beside it and must
// never be reached through A.
struct Tree {
    // Must stay above a, whose initialiser reads it: members are built in declaration order. On
    // the way out it is destroyed after the body of ~Tree has run, so the folder is still there
    // while the DOS layer is reset.
    TempFolder top;
    std::string a = top / "a";
    // Folders are made before the files in them, and the drive is mapped once the tree is
    // complete. The checks are EXPECT because a constructor cannot use ASSERT, which returns from
    // the function.
    Tree() {
        mkdir(a.c_str(), 0755);
        mkdir((top / "outside").c_str(), 0755);
        // x and X are two files, so the tree needs a host file system that tells upper from lower
        // case. Each holds its own text, so a test that reached or overwrote one of them would
        // show which.
        write_file(top / "x", "parent x");
        write_file(top / "X", "parent X");
        write_file(top / "outside/secret.txt", "secret");
        write_file(a + "/readme.txt", "lower");
        // Has no 8.3 form. It is there to prove that a long name is neither matched nor cut down
        // to something like README.MAR.
        write_file(a + "/README.markdown", "long");
        mkdir((a + "/sub").c_str(), 0755);
        write_file(a + "/sub/inner.dat", "inner");
        // Three host files share the DOS name CLASH.TXT. Their contents differ so that a read
        // tells which of them was picked.
        write_file(a + "/clash.txt", "lower clash");
        write_file(a + "/CLASH.TXT", "upper clash");
        write_file(a + "/Clash.txt", "mixed clash");
        write_file(a + "/.profile", "dot");
        // Three ways out of the drive: an absolute link to a file, a link to a folder and a
        // relative link that climbs with "..". The two links after them stay inside, and the last
        // points at nothing, which symlink accepts.
        EXPECT_EQ(symlink("/etc/passwd", (a + "/evil").c_str()), 0);
        EXPECT_EQ(symlink((top / "outside").c_str(), (a + "/outdir").c_str()), 0);
        EXPECT_EQ(symlink("../outside/secret.txt", (a + "/rel").c_str()), 0);
        EXPECT_EQ(symlink("readme.txt", (a + "/good.lnk").c_str()), 0);
        EXPECT_EQ(symlink("sub", (a + "/gooddir").c_str()), 0);
        EXPECT_EQ(symlink("nowhere", (a + "/dangling").c_str()), 0);
        // Reset comes before mapping, as a reset puts drive A back on the starting folder.
        platform::dos_reset();
        EXPECT_TRUE(platform::dos_map_drive('A', a));
    }
    ~Tree() { platform::dos_reset(); }
};

struct NameCase {
    const char* name;
    DosError open_error;   // of dos_open for reading
    const char* resolves;  // host path below A (empty: dos_host_path is empty)
};

// Each name goes through both dos_open and dos_host_path, so that the two cannot disagree about
// what a name reaches.
TEST(DosNames, ResolveTable) {
    Tree tree;
    // Ten times nine characters plus eight makes 98. No single component is at fault here, so it
    // is the length of the whole path that refuses it.
    std::string long_path;  // valid components, but more than 64 characters
    for (int i = 0; i < 10; ++i) long_path += "ABCDEFGH\\";
    long_path += "FILE.TXT";
    // The raw text is longer than 64 characters, yet it is accepted because what remains after
    // canonicalising is just README.TXT. The limit on the path therefore applies to the canonical
    // form.
    std::string dots;  // 110 characters of "./" that canonicalise to nothing
    for (int i = 0; i < 50; ++i) dots += "./";
    dots += "README.TXT";
    std::string too_long_text(200, 'A');
    // 210 characters that also canonicalise to README.TXT, but this time refused. With the 110
    // accepted above, it shows that the raw text has a limit of its own, somewhere between the
    // two.
    std::string too_many_dots;
    for (int i = 0; i < 100; ++i) too_many_dots += "./";
    too_many_dots += "README.TXT";

    // The error tells where a name fails. A bad or absent last component gives file_not_found; a
    // bad drive, an excessive length or a failure in an earlier component gives path_not_found. So
    // "SUB\" ends in an empty component and is file_not_found, while "SUB\\INNER.DAT" has the
    // empty one in the middle and is path_not_found. "SUB:X" has its colon too late to name a
    // drive, so it counts as a bad character in a file name. The pointers taken from the strings
    // above stay valid because those strings are not changed afterwards.
    const NameCase cases[] = {
        {"README.TXT", DosError::none, "readme.txt"},
        {"readme.txt", DosError::none, "readme.txt"},
        {"a:readme.txt", DosError::none, "readme.txt"},
        {"A:\\README.TXT", DosError::none, "readme.txt"},
        {"/README.TXT", DosError::none, "readme.txt"},
        {"./README.TXT", DosError::none, "readme.txt"},
        {"SUB\\INNER.DAT", DosError::none, "sub/inner.dat"},
        {"sub/inner.dat", DosError::none, "sub/inner.dat"},
        {"SUB\\..\\README.TXT", DosError::none, "readme.txt"},
        {"SUB\\.\\INNER.DAT", DosError::none, "sub/inner.dat"},
        {dots.c_str(), DosError::none, "readme.txt"},
        // ".." is clamped at the drive root: these look for X inside A.
        {"../x", DosError::file_not_found, ""},
        {"..\\..\\x", DosError::file_not_found, ""},
        {"A:..\\..\\..\\X", DosError::file_not_found, ""},
        {"..\\A\\README.TXT", DosError::path_not_found, ""},
        {"..\\..\\OUTSIDE\\SECRET.TXT", DosError::path_not_found, ""},
        // Absolute host paths are just paths below the drive root.
        {"/etc/passwd", DosError::path_not_found, ""},
        {"A:..\\..\\etc\\passwd", DosError::path_not_found, ""},
        // Drives that are not mapped, or are not letters.
        {"C:\\X", DosError::path_not_found, ""},
        {"c:x", DosError::path_not_found, ""},
        {"1:FOO", DosError::path_not_found, ""},
        // Not 8.3, or characters outside the whitelist.
        {"README.markdown", DosError::file_not_found, ""},
        {"README.MAR", DosError::file_not_found, ""},
        {"TOOLONGNAME.TXT", DosError::file_not_found, ""},
        {"FOO.TEXT", DosError::file_not_found, ""},
        {"A.B.C", DosError::file_not_found, ""},
        {"*.TXT", DosError::file_not_found, ""},
        {"FO?.TXT", DosError::file_not_found, ""},
        {"FOO BAR", DosError::file_not_found, ""},
        {"SUB:X", DosError::file_not_found, ""},
        {"R\xC9SUM\xC9.TXT", DosError::file_not_found, ""},
        {"READ\x01.TXT", DosError::file_not_found, ""},
        {"", DosError::file_not_found, ""},
        {"SUB\\", DosError::file_not_found, ""},
        {"SUB\\\\INNER.DAT", DosError::path_not_found, ""},
        {"NOPE\\INNER.DAT", DosError::path_not_found, ""},
        {"README.TXT\\X", DosError::path_not_found, ""},
        {long_path.c_str(), DosError::path_not_found, ""},
        {too_long_text.c_str(), DosError::path_not_found, ""},
        {too_many_dots.c_str(), DosError::path_not_found, ""},
        // Device names are ordinary file names here: there are no devices
        // in the file system, so these are simply files that do not exist.
        {"CON", DosError::file_not_found, ""},
        {"AUX", DosError::file_not_found, ""},
        // Links: out of the drive they are not seen; inside they work.
        {"EVIL", DosError::file_not_found, ""},
        {"REL", DosError::file_not_found, ""},
        {"OUTDIR\\SECRET.TXT", DosError::path_not_found, ""},
        {"DANGLING", DosError::file_not_found, ""},
        {"GOOD.LNK", DosError::none, "readme.txt"},
        {"GOODDIR\\INNER.DAT", DosError::none, "sub/inner.dat"},
        // A dot file is seen under the rest of its name (as a hidden file).
        {"PROFILE", DosError::none, ".profile"},
        // Of names that differ in case only, the upper-case one is seen.
        {"clash.txt", DosError::none, "CLASH.TXT"},
        // Folders resolve but do not open.
        {"SUB", DosError::access_denied, "sub"},
        {"A:", DosError::access_denied, ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform::DosResult r = platform::dos_open(c.name, platform::OpenMode::read);
        EXPECT_EQ(r.error, c.open_error);
        // Handles are given back at once so that they do not pile up over the table.
        if (r.ok()) {
            EXPECT_TRUE(platform::dos_close(r.value).ok());
        }
        // An empty resolves means that no host path is expected at all, not the drive's root. The
        // comparison is by exact text, which works because TempFolder has already resolved any
        // links in its own path.
        std::string expected = *c.resolves ? tree.a + "/" + c.resolves : "";
        // The root cannot be written in the table, where an empty string already means "no path".
        // It is expected without a trailing slash.
        if (std::string(c.name) == "A:") expected = tree.a;
        // Links resolve to what they point at.
        EXPECT_EQ(platform::dos_host_path(c.name), expected);
    }
}

TEST(DosNames, TextAfterNulIsNotPartOfTheName) {
    Tree tree;
    // Were the text after the NUL taken in, the name would hold a character outside the whitelist
    // and climb with "..", and would not give readme.txt.
    const char name[] = "README.TXT\0..\\..\\x";
    EXPECT_EQ(platform::dos_host_path(name), tree.a + "/readme.txt");
    // A name that starts with NUL counts as empty and gets the same error as "" in the table,
    // although README.TXT could be opened.
    const char empty[] = "\0README.TXT";
    EXPECT_EQ(platform::dos_open(empty, platform::OpenMode::read).error, DosError::file_not_found);
}

TEST(DosNames, ReadsThroughTheMatchedHostSpelling) {
    Tree tree;
    // This mixed spelling equals none of the three host files, so the match has to ignore case and
    // then prefer the upper-case one.
    platform::DosResult r = platform::dos_open("Clash.Txt", platform::OpenMode::read);
    ASSERT_TRUE(r.ok());
    char buffer[32] = {};
    platform::DosResult n = platform::dos_read(r.value, buffer, sizeof buffer);
    // The string is built from the count returned, so a read that is too short or too long shows
    // up as a difference.
    EXPECT_EQ(std::string(buffer, n.value), "upper clash");
    EXPECT_TRUE(platform::dos_close(r.value).ok());
}

// Creates through names that try to climb out, then looks at the host side directly. A new file
// gets an upper-case host name, while a folder already there keeps its own spelling, as in
// sub/DEEP.TXT.
TEST(DosNames, CreateStaysInsideTheDrive) {
    Tree tree;
    struct CreateCase {
        const char* name;
        DosError error;
        const char* host;  // created below A, empty when refused
    };
    // A climb is clamped rather than refused: "..\..\X" makes a/X and leaves top/X alone.
    // "/tmp/NEW.TXT" is refused because the drive has no TMP folder, whatever the host has.
    const CreateCase cases[] = {
        {"new.txt", DosError::none, "NEW.TXT"},
        {"../ESCAPE.TXT", DosError::none, "ESCAPE.TXT"},
        {"..\\..\\X", DosError::none, "X"},
        {"sub\\deep.txt", DosError::none, "sub/DEEP.TXT"},
        {"OUTDIR\\NEW.TXT", DosError::path_not_found, ""},
        {"/tmp/NEW.TXT", DosError::path_not_found, ""},
        {"C:NEW.TXT", DosError::path_not_found, ""},
        {"BAD NAME.TXT", DosError::file_not_found, ""},
        {"SUB", DosError::access_denied, ""},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform::DosResult r = platform::dos_create(c.name);
        EXPECT_EQ(r.error, c.error);
        if (r.ok()) {
            EXPECT_TRUE(platform::dos_write(r.value, "in", 2).ok());
            EXPECT_TRUE(platform::dos_close(r.value).ok());
            // Read by host path and not through the DOS layer, so that the place where the file
            // landed is checked independently.
            EXPECT_EQ(read_file(tree.a + "/" + c.host), "in");
        }
    }
    // These are the files that the clamped names would have hit or made, had ".." or the link been
    // followed.
    EXPECT_EQ(read_file(tree.top / "x"), "parent x");
    EXPECT_EQ(read_file(tree.top / "X"), "parent X");
    EXPECT_FALSE(dos_test::exists(tree.top / "ESCAPE.TXT"));
    EXPECT_FALSE(dos_test::exists(tree.top / "outside/NEW.TXT"));
}

// A link that leaves the drive must not lead a create, a write or a delete to its target, and must
// itself survive the attempts.
TEST(DosNames, LinkOutOfTheDriveIsNeverWrittenThrough) {
    Tree tree;
    std::string target = tree.top / "outside/target.txt";
    write_file(target, "keep");
    // Spelled as DOS would create it: the name is taken but not seen.
    ASSERT_EQ(symlink(target.c_str(), (tree.a + "/LINK.TXT").c_str()), 0);
    platform::DosResult r = platform::dos_create("LINK.TXT");
    // Only the refusal is checked, not which error it gives.
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(platform::dos_open("LINK.TXT", platform::OpenMode::write).error,
              DosError::file_not_found);
    EXPECT_EQ(platform::dos_delete("LINK.TXT").error, DosError::file_not_found);
    EXPECT_EQ(read_file(target), "keep");
    // exists uses lstat, so this asks about the link itself and not about the file it points to.
    EXPECT_TRUE(dos_test::exists(tree.a + "/LINK.TXT"));
    // A lower-case link is not seen either; creating the name makes a new file.
    platform::DosResult e = platform::dos_create("EVIL");
    ASSERT_TRUE(e.ok());
    EXPECT_TRUE(platform::dos_close(e.value).ok());
    // The host name evil differs from EVIL, so the new file stands beside the link and is empty,
    // as nothing was written to it.
    EXPECT_EQ(read_file(tree.a + "/EVIL"), "");
}

// Creating over a file empties it but keeps its host name. Without the emptying, "new" written
// over "lower" would leave "newer".
TEST(DosNames, CreateKeepsAnExistingHostSpelling) {
    Tree tree;
    platform::DosResult r = platform::dos_create("README.TXT");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(platform::dos_write(r.value, "new", 3).ok());
    EXPECT_TRUE(platform::dos_close(r.value).ok());
    EXPECT_EQ(read_file(tree.a + "/readme.txt"), "new");
    // On a host that tells case apart, a file created by its DOS spelling would be a second one
    // that hides the first.
    EXPECT_FALSE(dos_test::exists(tree.a + "/README.TXT"));
}

TEST(DosNames, DotFilesAreHiddenAndYieldToPlainNames) {
    Tree tree;
    // A hidden file may be read but not replaced or deleted, as on DOS.
    EXPECT_EQ(platform::dos_create("PROFILE").error, DosError::access_denied);
    // Delete reports the hidden file as not found, whereas create admits that the name is taken.
    EXPECT_EQ(platform::dos_delete("PROFILE").error, DosError::file_not_found);
    EXPECT_EQ(read_file(tree.a + "/.profile"), "dot");
    // Now .profile and profile both map to PROFILE. The plain one must win, in the lookup as well
    // as in the listing.
    write_file(tree.a + "/profile", "plain");
    EXPECT_EQ(platform::dos_host_path("PROFILE"), tree.a + "/profile");
    for (const auto& e : platform::detail::dos_list_folder(tree.a, tree.a))
        if (e.dos_name == "PROFILE") {
            // The entry listed must be the plain file's, so it may not carry the hidden attribute
            // of the dot file.
            EXPECT_EQ(e.attribute & platform::kAttrHidden, 0);
        }
}

TEST(DosNames, UnmappedDriveAIsTheStartingFolder) {
    // No Tree here: the test needs drive A without a mapping.
    platform::dos_reset();
    char cwd[4096];
    ASSERT_NE(realpath(".", cwd), nullptr);
    // Drives are counted from 1 here, so 1 is A and 2 is B. An unmapped drive other than A has no
    // folder, shown by an empty string.
    EXPECT_EQ(platform::dos_drive_folder(1), cwd);
    EXPECT_EQ(platform::dos_drive_folder(2), "");
}

TEST(DosNames, CanonicalForm) {
    Tree tree;
    // Maps B for the rows that name it. The components in those rows do not exist in sub, since
    // the canonical form comes from the text alone.
    ASSERT_TRUE(platform::dos_map_drive('B', tree.a + "/sub"));
    struct CanonCase {
        const char* text;
        DosError error;
        // Counted from 0, unlike the argument of dos_drive_folder: 0 is A and 1 is B.
        uint8_t drive;
        std::vector<std::string> components;
    };
    // Text is turned to upper case, a trailing dot is dropped, and "." and ".." are worked out, so
    // "B:/x/../y/./z.txt" leaves Y and Z.TXT. An empty list with no error is the drive's root.
    // ABCDEFGHI has one character too many, and .TXT has nothing before its dot.
    const CanonCase cases[] = {
        {"foo.c", DosError::none, 0, {"FOO.C"}},
        {"b:Foo.", DosError::none, 1, {"FOO"}},
        {"B:/x/../y/./z.txt", DosError::none, 1, {"Y", "Z.TXT"}},
        {"..\\..\\..", DosError::none, 0, {}},
        {"\\", DosError::none, 0, {}},
        {"$&#@!%'(.)-{", DosError::none, 0, {"$&#@!%'(.)-{"}},
        {"}~_^`", DosError::none, 0, {"}~_^`"}},
        {"ABCDEFGH.IJK", DosError::none, 0, {"ABCDEFGH.IJK"}},
        {"ABCDEFGHI", DosError::file_not_found, 0, {}},
        {".TXT", DosError::file_not_found, 0, {}},
        {"...", DosError::file_not_found, 0, {}},
        {"A\"B", DosError::file_not_found, 0, {}},
        {"A+B", DosError::file_not_found, 0, {}},
        {"BAD*\\FOO", DosError::path_not_found, 0, {}},
    };
    for (const CanonCase& c : cases) {
        SCOPED_TRACE(c.text);
        platform::detail::DosPathResult r = platform::detail::dos_canonicalise(c.text);
        EXPECT_EQ(r.error, c.error);
        // A refused name has no path to compare, so the drive and components in those rows are
        // just fillers.
        if (!r.ok()) continue;
        EXPECT_EQ(r.path.drive, c.drive);
        EXPECT_EQ(r.path.components, c.components);
    }
}

TEST(DosNames, FolderListingShowsOnlyWhatDosSees) {
    Tree tree;
    std::vector<std::string> names;
    // Each entry is flattened to its name plus its attributes, so that one comparison covers
    // names, attributes, order and absence.
    for (const auto& e : platform::detail::dos_list_folder(tree.a, tree.a))
        names.push_back(e.dos_name + (e.attribute & platform::kAttrHidden ? " hidden" : "") +
                        (e.attribute & platform::kAttrDirectory ? " dir" : ""));
    // Sorted by DOS name, with one CLASH.TXT for the three host files. The long name, the links
    // out of the drive and the dangling link are left out.
    const std::vector<std::string> expected = {
        "CLASH.TXT", "GOOD.LNK", "GOODDIR dir", "PROFILE hidden", "README.TXT", "SUB dir",
    };
    EXPECT_EQ(names, expected);
}

}  // namespace
