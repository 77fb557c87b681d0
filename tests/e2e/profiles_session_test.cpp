// Sessions by name: the built zemlar started by the name of a profile in a
// scratch home's profile file, each run checked by what it did; a bad
// profile is one line on stderr and status 2.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/files.h"
#include "tests/e2e/pty_session.h"
#include "tests/e2e/run_support.h"

namespace {

namespace fs = std::filesystem;

// A home of its own: its profile file is $XDG_CONFIG_HOME/zemlar/profiles.
struct Home {
    std::string path = e2e::temp_folder("zemlar-profiles-");
    Home() {
        setenv("HOME", path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
        fs::create_directories(path + "/config/zemlar");
    }
    ~Home() { fs::remove_all(path); }
    void profiles(const std::string& text) const {
        e2e::write_file(path + "/config/zemlar/profiles", text);
    }
    std::string profiles_path() const { return path + "/config/zemlar/profiles"; }
    void script(const std::string& name, const std::vector<std::string>& lines) const {
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        fs::create_directories(fs::path(path + "/" + name).parent_path());
        e2e::write_file(path + "/" + name, text);
    }
};

// A pseudo-terminal pair stands in for a serial adapter; the far end here.
struct Device {
    int far = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    std::string path;
    Device() {
        if (far >= 0 && grantpt(far) == 0 && unlockpt(far) == 0) path = ptsname(far);
    }
    ~Device() {
        if (far >= 0) close(far);
    }
    // What the device was sent, read until `wanted` came (or 20 s).
    std::string read_until(const std::string& wanted) const {
        std::string got;
        for (int waited = 0; waited < 20000 && got.find(wanted) == got.npos; waited += 10) {
            char buffer[256];
            ssize_t n = read(far, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, static_cast<size_t>(n));
            else
                usleep(10000);
        }
        return got;
    }
};

TEST(ProfileSessions, EachOfThreeProfilesStartsItsSession) {
    Home home;
    Device device;
    ASSERT_FALSE(device.path.empty());
    home.profiles(
        "# three sessions\n"
        "[shell]\n"
        "port-b = exec:echo hello from the shell; sleep 20\n"
        "folder = shell\n"
        "run = SHELL.AP\n"
        "\n"
        "[router]\n"
        "device = " +
        device.path +
        "\n"
        "baud = 9600\n"
        "folder = ~/router\n"
        "run = ~/ROUTER.AP\n"
        "\n"
        "[lab]\n"
        "port-b = exec:read go; echo lab bench ready; sleep 1; echo done; sleep 20\n"
        "folder = lab\n"
        "drive = B=bdrive\n"
        "printer = printout.txt\n"
        "console = h19\n"
        "setup = LAB\n"
        "run = LAB.AP\n");
    home.script("shell/SHELL.AP", {"WMA(\"hello from the shell\",10)", "EXI()"});
    home.script("ROUTER.AP", {"LIN(\"show version/R\",NO)", "WMA(\"IOS 15.2\",10)", "EXI()"});
    // What is shown once PRINT is on is printed: the printer is drained
    // while the run waits for the second line.
    home.script("lab/LAB.AP", {"OPT(\"PRINT\",YES)", "LIN(\"go/R\",NO)", "WMA(\"bench ready\",10)",
                               "WMA(\"done\",10)", "WTO(\"B:NOTE.TXT\")", "WRI(\"written on B\")",
                               "WTO(\"\")", "EXI()"});
    fs::create_directories(home.path + "/router");
    fs::create_directories(home.path + "/lab/bdrive");

    // shell: its line, its folder (relative to where zemlar starts), its script.
    e2e::Job shell = e2e::run_job({"shell"}, home.path);
    EXPECT_EQ(e2e::exit_status(shell), 0) << shell.err_text;
    EXPECT_NE(shell.out_text.find("hello from the shell"), std::string::npos) << shell.out_text;
    EXPECT_TRUE(fs::exists(home.path + "/shell/ZEMLAR.BAT"));
    EXPECT_FALSE(fs::exists(home.path + "/ZEMLAR.BAT"));

    // router: the device at the profile's rate; ~ is the home folder.
    e2e::Job router = e2e::start_job({"--profile", "router"}, home.path);
    std::string sent = device.read_until("show version\r");
    EXPECT_NE(sent.find("show version\r"), std::string::npos) << sent;
    termios settings{};
    ASSERT_EQ(tcgetattr(device.far, &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), B9600);
    const std::string reply = "Cisco IOS 15.2\r\nrouter> ";
    ASSERT_EQ(write(device.far, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    e2e::finish_jobs({&router});
    EXPECT_EQ(e2e::exit_status(router), 0) << router.err_text;
    EXPECT_TRUE(fs::exists(home.path + "/router/ZEMLAR.BAT"));

    // lab: a drive and a printer file in its folder, the setup told missing.
    e2e::Job lab = e2e::run_job({"lab"}, home.path);
    EXPECT_EQ(e2e::exit_status(lab), 0) << lab.out_text << lab.err_text;
    EXPECT_NE(e2e::read_file(home.path + "/lab/bdrive/NOTE.TXT").find("written on B"),
              std::string::npos);
    EXPECT_NE(e2e::read_file(home.path + "/lab/printout.txt").find("bench ready"),
              std::string::npos);

    // The names, in the file's order.
    e2e::Job list = e2e::run_job({"--profiles-list"}, home.path);
    EXPECT_EQ(e2e::exit_status(list), 0);
    EXPECT_EQ(list.out_text, "shell\nrouter\nlab\n");
}

TEST(ProfileSessions, TheCommandLineWinsAndAnArgumentStaysOneWithoutTheSection) {
    Home home;
    home.profiles("[shell]\nport-b = exec:echo from the profile; sleep 20\nrun = NEVER.AP\n");
    home.script("GREET.AP", {"WMA(\"from the command line\",10)", "EXI()"});
    e2e::Job job = e2e::run_job(
        {"shell", "--run", "GREET.AP", "--port-b", "exec:echo from the command line; sleep 20"},
        home.path);
    EXPECT_EQ(e2e::exit_status(job), 0) << job.err_text;
    // Not a section: the first ARGUMENT is %1 as ever.
    e2e::write_file(home.path + "/ZEMLAR.BAT", "echo first=%1\r\n");
    e2e::Job argument = e2e::run_job({"--run", "GREET.AP", "other"}, home.path);
    EXPECT_NE(argument.out_text.find("first=other"), std::string::npos) << argument.out_text;
}

TEST(ProfileSessions, ABadProfileIsOneLineAndStatusTwo) {
    Home home;
    struct Case {
        std::string profiles;
        std::vector<std::string> args;
        std::string message;  // after "zemlar: " and the file's path
    };
    const std::vector<Case> cases = {
        {"[bbs]\nport-b = none\n", {"--profile", "nope"}, ": no profile [nope] (the file has bbs)"},
        {"[bbs]\nport-b = none\ncolour = red\n", {"bbs"}, ":3: unknown key \"colour\""},
        {"[bbs]\nconsole = vt100\n", {"bbs"}, ":2: console wants ansi or h19, not \"vt100\""},
        {"[bbs]\nport-b = carrier-pigeon\n", {"bbs"}, ":2: "},
        {"[bbs]\nfolder = missing\n", {"bbs"}, ":2: --folder missing: No such file or directory"},
        {"[bbs]\njust words\n", {"--profiles-list"}, ":2: not understood"},
    };
    for (const Case& c : cases) {
        home.profiles(c.profiles);
        e2e::Job job = e2e::run_job(c.args, home.path);
        EXPECT_EQ(e2e::exit_status(job), 2) << c.profiles;
        EXPECT_EQ(e2e::lines_of(job.err_text).size(), 1u) << job.err_text;
        EXPECT_EQ(job.err_text.rfind("zemlar: " + home.profiles_path() + c.message, 0), 0u)
            << job.err_text;
        EXPECT_FALSE(fs::exists(home.path + "/ZEMLAR.BAT")) << c.profiles;
    }
}

}  // namespace
