// zemlar --run as users meet it: the example made for it, run with the
// command line the README gives, and a run in a terminal, which shows
// terminal mode as it goes and stops at ESC.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/files.h"
#include "tests/e2e/line_peer.h"
#include "tests/e2e/pty_session.h"
#include "tests/e2e/run_support.h"
#include "tests/support/stamps.h"

namespace {

namespace fs = std::filesystem;

// The README's line that runs the example.
std::string readme_command() {
    // Empty when the README cannot be opened or no line has both texts, which the caller must
    // check before it runs the result. Leading blanks are cut, so an indented line will do.
    std::ifstream readme(std::string(ZEMLAR_EXAMPLES_DIR) + "/../README.md");
    std::string line;
    while (std::getline(readme, line))
        if (line.find("zemlar --run RUNCHECK.AP") != std::string::npos &&
            line.find("echo ci |") != std::string::npos)
            return line.substr(line.find_first_not_of(' '));
    return std::string();
}

// Runs a shell command line in a folder holding the example, with the
// built zemlar first on the PATH; its output and wait status.
struct Shell {
    std::string folder = e2e::temp_folder("zemlar-example-");
    Shell() {
        // The runs write their files beside these copies, which keeps the examples folder as it
        // was. copy_file throws when an example is gone.
        for (const char* name : {"RUNCHECK.AP", "fakelogin.sh"})
            fs::copy_file(std::string(ZEMLAR_EXAMPLES_DIR) + "/" + name, folder + "/" + name);
    }
    ~Shell() { fs::remove_all(folder); }
    e2e::Job run(const std::string& command) {
        const std::string bin = fs::path(e2e::zemlar_binary()).parent_path();
        // The assignment ends at a semicolon and so holds for every part of a pipe in the command.
        // The status is the shell's, for a pipe that of its last part.
        e2e::Job job =
            e2e::start_command({"/bin/sh", "-c", "PATH=" + bin + ":$PATH; " + command}, folder);
        e2e::finish_jobs({&job});
        return job;
    }
};

TEST(RunExample, RuncheckRunsAsTheReadmeSays) {
    const std::string command = readme_command();
    ASSERT_FALSE(command.empty()) << "the README shows how to run RUNCHECK.AP";
    Shell shell;
    e2e::Job job = shell.run(command);
    EXPECT_EQ(e2e::exit_status(job), 0) << command << "\n" << job.out_text << job.err_text;
    EXPECT_NE(job.out_text.find("\nCHECK PASSED: ci is on line 1\n"), std::string::npos)
        << job.out_text;
    EXPECT_NE(job.out_text.find("\nlogin: ci\n"), std::string::npos) << job.out_text;
    // Compared now, because the second run below works in the same folder.
    EXPECT_EQ(e2e::read_file(shell.folder + "/RUNCHECK.LOG"), job.out_text);
    // With no name to give, the question gets ESC: a failed check.
    std::string without = command;
    // "echo ci |" is 9 characters, and readme_command takes no line without it, so find cannot
    // miss. The added </dev/null gives the run an input that ends at once.
    without.replace(without.find("echo ci |"), 9, "");
    e2e::Job no_name = shell.run(without + " </dev/null");
    EXPECT_EQ(e2e::exit_status(no_name), 1) << no_name.out_text;
    EXPECT_EQ(no_name.out_text.find("CHECK PASSED"), std::string::npos);
}

TEST(RunExample, InATerminalTheRunIsShownAndEscStopsIt) {
    e2e::Zemlar z = e2e::new_zemlar_folder();
    e2e::write_file(z.folder + "/SHOWN.AP", "PRO(\"the run is going\")\r\nWNI(60)\r\nEXI()\r\n");
    e2e::start_zemlar(&z, {"--run", "SHOWN.AP"});
    ASSERT_TRUE(e2e::wait_for(z.master, "the run is going", 10'000, &z.host_output))
        << e2e::screen();
    EXPECT_TRUE(e2e::screen_has("AUTO")) << "terminal mode's legend";
    // Sent only once the script's line is on the screen, so the key meets a run under way. Should
    // ESC not stop it, finish_zemlar kills the program after ten seconds and returns -1, for which
    // WIFEXITED is false.
    ASSERT_TRUE(e2e::type(z.master, "\x1b"));
    int status = e2e::finish_zemlar(&z);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_TRUE(e2e::same_terminal(z.original, z.after)) << "the terminal is given back";
}

// Nothing is typed here: the run itself has to end the program. SCO sets counter 2 to 9, and
// --exit-counter 2 makes that the exit status.
TEST(RunExample, InATerminalARunThatEndsEndsZemlar) {
    e2e::Zemlar z = e2e::new_zemlar_folder();
    e2e::write_file(z.folder + "/QUICK.AP", "SCO(C(2),9)\r\nEXI()\r\n");
    e2e::start_zemlar(&z, {"--run", "QUICK.AP", "--exit-counter", "2"});
    int status = e2e::finish_zemlar(&z);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << status << e2e::screen();
    EXPECT_TRUE(e2e::same_terminal(z.original, z.after));
}

}  // namespace

namespace {

// printf sends "one", then "two" with two blanks behind it; the log must have both lines with the
// blanks cut, and nothing of the Help Menu shown before. The sleep keeps the command alive while
// the test works.
TEST(RunExample, ALogWithoutARunToo) {
    e2e::Zemlar z = e2e::new_zemlar_folder();
    e2e::start_zemlar(&z, {"--log", "SESSION.LOG", "--timestamps", "--port-b",
                           "exec:printf 'one\\r\\ntwo  \\r\\n'; sleep 30"});
    ASSERT_TRUE(e2e::wait_for(z.master, "Help Menu", 10'000, &z.host_output));
    ASSERT_TRUE(e2e::type(z.master, "1\r"));
    ASSERT_TRUE(e2e::wait_for(z.master, "two", 10'000, &z.host_output)) << e2e::screen();
    e2e::quit_from_terminal_mode(z);
    const std::vector<std::string> lines = e2e::lines_of(e2e::read_file(z.folder + "/SESSION.LOG"));
    ASSERT_EQ(lines.size(), 2u) << e2e::read_file(z.folder + "/SESSION.LOG");
    std::string rest;
    EXPECT_TRUE(stamps::since_start(lines[0], &rest) && rest == "one") << lines[0];
    EXPECT_TRUE(stamps::since_start(lines[1], &rest) && rest == "two") << lines[1];
}

}  // namespace
