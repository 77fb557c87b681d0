// The output file as the program writes it, run in-process on a drive A: of a
// given capacity: a full disk or a failed create or rename never leaves a
// cut-off execution file nor spoils a good one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "support.h"
#include "zemcomp/program.h"

namespace {

using zemcomp_test::bytes;
using zemcomp_test::exists;
using zemcomp_test::lines;
using zemcomp_test::read_file;
using zemcomp_test::TempDir;
using zemcomp_test::write_file;

constexpr uint64_t kCluster = 1024;

bool is_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// 120 commands and 20 strings of 100 characters: 563 bytes of header, line
// table and parameter area, 1080 of commands, 2040 of strings.
std::string big_script() {
    std::string script = lines({"LAB(99)"});
    for (int i = 0; i < 100; ++i) script += lines({"HAN()"});
    for (int i = 0; i < 20; ++i) script += lines({"PRO(\"" + std::string(100, 'x') + "\")"});
    return script;
}

// A folder for drive A: holding BIG.AP (3 clusters), a good BIG.RDY and a good
// AUTO.$$$ (a cluster each), and the command table in a file off the drive.
struct Folder {
    TempDir drive;
    TempDir outside;
    std::string table_file = outside.path + "/ZEMCOMP";
    std::vector<uint8_t> good_ready = zemcomp_test::compile(lines({"HAN()"})).file;
    std::vector<uint8_t> good_work = zemcomp_test::compile(lines({"SCR()"})).file;

    Folder() {
        EXPECT_TRUE(write_file(table_file, zemcomp_test::program_with_table()));
        EXPECT_TRUE(write_file(path("BIG.AP"), bytes(big_script())));
        EXPECT_TRUE(write_file(path("BIG.RDY"), good_ready));
        EXPECT_TRUE(write_file(path("AUTO.$$$"), good_work));
    }
    std::string path(const std::string& name) const { return drive.path + "/" + name; }
};

struct CompilerRun {
    int status;
    std::string output;  // what reached the console
};

// Runs the compiler with A: limited to the given number of clusters, its
// console a plain one on files, as from a shell.
CompilerRun run_on(const Folder& folder, uint64_t clusters, std::vector<const char*> args) {
    platform::clock_use_virtual(12 * 360000, platform::DosDate{2026, 12, 22, 2});
    platform::dos_reset();
    EXPECT_TRUE(platform::dos_map_drive('A', folder.drive.path, clusters * kCluster));
    const std::string output_file = folder.outside.path + "/output";
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::string error;
    EXPECT_TRUE(platform::console_open(platform::ConsoleProfile::plain, in, out, &error)) << error;
    args.insert(args.begin(), "zemcomp");
    const int status =
        zemcomp::run_compiler(static_cast<int>(args.size()), args.data(), folder.table_file);
    platform::console_flush();
    platform::console_close();
    EXPECT_TRUE(platform::console_open(platform::ConsoleProfile::memory, -1, -1, &error));
    close(in);
    close(out);
    platform::dos_close_all_handles();
    platform::dos_reset();
    const std::vector<uint8_t> output = read_file(output_file);
    return CompilerRun{status, std::string(output.begin(), output.end())};
}

TEST(CompilerOutput, FullDiskKeepsTheGoodFilesWhole) {
    // 5 clusters are taken; deleting AUTO.$$$ first frees one, so 4 clusters
    // leave no room, 5 room for the head, 6 for the head and the commands.
    struct Case {
        uint64_t clusters;
        const char* message;
    };
    const Case cases[] = {
        {4, "\nDisk full!\nPress RETURN to continue."},
        {5, "\nDisk full.\nPress RETURN to continue."},
        {6, "\nDisk full\nPress RETURN to continue."},
    };
    for (const char* option : {"", "/K"}) {
        for (const Case& k : cases) {
            Folder folder;
            std::vector<const char*> args{"big"};
            if (*option) args.push_back(option);
            const CompilerRun r = run_on(folder, k.clusters, args);
            const std::string what = std::string(option) + " " + std::to_string(k.clusters);
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_NE(r.output.find(k.message), std::string::npos) << what << ": " << r.output;
            EXPECT_EQ(r.output.find("No errors"), std::string::npos) << what;
            EXPECT_EQ(read_file(folder.path("BIG.RDY")), folder.good_ready) << what;
            EXPECT_FALSE(exists(folder.path("AUTO.TMP"))) << what;
            // The old work file is gone (no older script runs in place of
            // this one) and no cut-off one stands in its place.
            EXPECT_FALSE(exists(folder.path("AUTO.$$$"))) << what;
        }
    }
}

TEST(CompilerOutput, WholeFileTakesItsPlace) {
    const std::vector<uint8_t> compiled = zemcomp_test::compile(big_script()).file;
    ASSERT_EQ(compiled.size(), 563u + 1080u + 2040u);
    {
        Folder folder;
        // Exactly room enough once AUTO.$$$ is deleted.
        const CompilerRun r = run_on(folder, 8, {"big"});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("\nNo errors -- output stored in AUTO.$$$\n"), std::string::npos);
        EXPECT_EQ(read_file(folder.path("AUTO.$$$")), compiled);
        EXPECT_EQ(read_file(folder.path("BIG.RDY")), folder.good_ready);
        EXPECT_FALSE(exists(folder.path("AUTO.TMP")));
    }
    {
        Folder folder;
        const CompilerRun r = run_on(folder, 8, {"big", "/k"});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("\nNo errors -- output stored in BIG.RDY\n"), std::string::npos);
        EXPECT_EQ(read_file(folder.path("BIG.RDY")), compiled);
        EXPECT_FALSE(exists(folder.path("AUTO.$$$")));
        EXPECT_FALSE(exists(folder.path("AUTO.TMP")));
    }
}

TEST(CompilerOutput, FailedCreateOrRenameIsAFailure) {
    struct Case {
        const char* name;
        void (*spoil)(const Folder&);
    };
    const Case cases[] = {
        // AUTO.TMP cannot be created where a folder has its name.
        {"create", [](const Folder& f) { ASSERT_EQ(mkdir(f.path("AUTO.TMP").c_str(), 0755), 0); }},
        // A read-only ready file is not replaced.
        {"rename", [](const Folder& f) { ASSERT_EQ(chmod(f.path("BIG.RDY").c_str(), 0444), 0); }},
    };
    for (const Case& k : cases) {
        Folder folder;
        k.spoil(folder);
        const CompilerRun r = run_on(folder, 0, {"big", "/K"});
        EXPECT_EQ(r.status, 1) << k.name;
        EXPECT_NE(r.output.find("\nCould not create BIG.RDY.\nPress RETURN to continue."),
                  std::string::npos)
            << k.name << ": " << r.output;
        EXPECT_EQ(r.output.find("No errors"), std::string::npos) << k.name;
        EXPECT_EQ(read_file(folder.path("BIG.RDY")), folder.good_ready) << k.name;
        EXPECT_FALSE(is_file(folder.path("AUTO.TMP"))) << k.name;
    }
}

}  // namespace
