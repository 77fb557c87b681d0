// The programs and files of the Debian package, unpacked into a scratch
// root, used as a user of the installed package uses them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/e2e/files.h"
#include "tests/e2e/pty_session.h"

namespace {

namespace fs = std::filesystem;

const std::string kRoot = ZEMLAR_PACKAGE_ROOT;
const std::string kBin = kRoot + "/usr/bin";
const std::string kDoc = kRoot + "/usr/share/doc/zemlar";

struct CommandRun {
    int status = -1;  // the exit status, or -1 when it did not exit
    std::string output;
};

// A shell command's exit status and what it wrote (stderr too).
CommandRun run(const std::string& command) {
    CommandRun r;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        r.output.append(buffer, n);
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// An example script from the package's documents into a folder.
void copy_example(const std::string& folder, const std::string& name) {
    fs::copy_file(kDoc + "/examples/" + name, folder + "/" + name);
}

TEST(InstalledPackage, ProgramsRunFromItsBin) {
    const CommandRun version = run("'" + kBin + "/zemlar' --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "zemlar 2.10\n");
    const CommandRun help = run("'" + kBin + "/zemlar' --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("Usage: zemlar", 0), 0u) << help.output;
}

// Compressed as Debian keeps them, and still rendered without a warning.
TEST(InstalledPackage, ManualPagesRenderWithoutWarnings) {
    for (const char* page : {"zemlar.1.gz", "zemcomp.1.gz"}) {
        const std::string path = kRoot + "/usr/share/man/man1/" + page;
        ASSERT_TRUE(fs::is_regular_file(path)) << path;
        const CommandRun render = run("gzip -dc '" + path + "' | groff -ww -z -man");
        EXPECT_EQ(render.status, 0) << page;
        EXPECT_EQ(render.output, "") << page;
    }
}

TEST(InstalledPackage, DocumentsAndExamplesAreInItsDocFolder) {
    for (const char* file : {"autopilot.md", "copyright", "changelog.gz", "examples/README.md",
                             "examples/COUNT.AP", "examples/LOGIN.AP", "examples/fakelogin.sh"})
        EXPECT_TRUE(fs::is_regular_file(kDoc + "/" + file)) << file;
    // The examples are DOS text still.
    EXPECT_NE(e2e::read_file(kDoc + "/examples/COUNT.AP").find("\r\n"), std::string::npos);
}

// The command table rides at the end of zemcomp's file, which stripping
// the package's programs would lose.
TEST(InstalledPackage, ZemcompCompilesAnExample) {
    const std::string folder = e2e::new_zemlar_folder().folder;
    copy_example(folder, "COUNT.AP");
    const CommandRun compile =
        run("cd '" + folder + "' && '" + kBin + "/zemcomp' COUNT < /dev/null");
    EXPECT_EQ(compile.status, 0) << compile.output;
    EXPECT_NE(compile.output.find("No errors -- output stored in AUTO.$$$"), std::string::npos)
        << compile.output;
    EXPECT_GT(fs::file_size(folder + "/AUTO.$$$"), 0u);
}

TEST(InstalledPackage, ZemlarStartsInAnEmptyFolderAndQuits) {
    e2e::Zemlar z = e2e::new_zemlar_folder();
    e2e::start_zemlar(&z, {});
    ASSERT_TRUE(e2e::wait_for(z.master, "Help Menu", 5000, &z.host_output)) << e2e::screen();
    EXPECT_TRUE(e2e::screen_has("Version   2.10"));
    ASSERT_TRUE(e2e::type(z.master, "10\r"));
    EXPECT_TRUE(e2e::wait_for(z.master, "Thank you for using ZEMLAR", 5000, &z.host_output));
    const int status = e2e::finish_zemlar(&z);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(e2e::read_file(z.folder + "/ZEMLAR.BAT"), "ZEMLAR2 %1\r\n");
}

// The Autopilot menu has the script compiled by the zemcomp beside zemlar.
TEST(InstalledPackage, ZemlarFindsTheZemcompBesideIt) {
    e2e::Zemlar z = e2e::new_zemlar_folder();
    copy_example(z.folder, "COUNT.AP");
    e2e::start_zemlar(&z, {});
    ASSERT_TRUE(e2e::wait_for(z.master, "Help Menu", 5000, &z.host_output)) << e2e::screen();
    ASSERT_TRUE(e2e::type(z.master, "5\r"));
    ASSERT_TRUE(e2e::wait_for(z.master, "Enter name of autopilot file:", 5000, &z.host_output));
    ASSERT_TRUE(e2e::type(z.master, "COUNT\r"));
    ASSERT_TRUE(e2e::wait_for(z.master, "Create permanent execution file?", 5000, &z.host_output));
    ASSERT_TRUE(e2e::type(z.master, "N\r"));
    // zemlar ends, the compiler runs, zemlar comes back.
    e2e::pump(z.master, 500, &z.host_output);
    ASSERT_TRUE(e2e::wait_for(z.master, "Help Menu", 20'000, &z.host_output)) << e2e::screen();
    ASSERT_TRUE(e2e::type(z.master, "10\r"));
    const int status = e2e::finish_zemlar(&z);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(z.host_output.find("No errors -- output stored in AUTO.$$$"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(z.folder + "/AUTO.$$$"));
}

}  // namespace
