// The example scripts as their README says to run them: copied into the
// folder zemlar starts in, compiled through the Autopilot menu and run with
// the AUTO key in terminal mode against the default line, the login shell.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.h"
#include "tests/support/lrzsz.h"

namespace {

namespace fs = std::filesystem;

std::string get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct ExampleRun {
    e2e::Zemlar z = e2e::new_zemlar_folder();

    explicit ExampleRun(const std::vector<std::string>& files) {
        for (const std::string& f : files)
            fs::copy_file(std::string(ZEMLAR_EXAMPLES_DIR) + "/" + f, z.folder + "/" + f);
        e2e::start_zemlar(&z, {"--port-b", "pty"});
    }
    bool wait_for(const std::string& text, int milliseconds = 20'000) {
        return e2e::wait_for(z.master, text, milliseconds, &z.host_output);
    }
    void type(const std::string& keys) { ASSERT_TRUE(e2e::type(z.master, keys)); }
    // Main menu 5 with the name and No, then terminal mode and F9.
    void compile_and_run(const std::string& name) {
        ASSERT_TRUE(wait_for("Help Menu"));
        type("5\r");
        ASSERT_TRUE(wait_for("Enter name of autopilot file:"));
        type(name + "\r");
        ASSERT_TRUE(wait_for("Create permanent execution file?"));
        type("N\r");
        e2e::pump(z.master, 500, &z.host_output);
        ASSERT_TRUE(wait_for("Help Menu")) << e2e::screen();
        ASSERT_TRUE(fs::exists(z.folder + "/AUTO.$$$"));
        type("1\r");
        e2e::pump(z.master, 1000, &z.host_output);
        type("\x1bJ");
    }
    // Leaves terminal mode and quits. An ESC that comes while the script
    // still runs is the script's (its label 98, or its end), and the key
    // after it is lost: the leave key is pressed again until it leaves.
    void quit() {
        bool left = false;
        for (int attempt = 0; attempt < 5 && !left; ++attempt) {
            e2e::pump(z.master, 500, &z.host_output);
            type("\x1b~");
            left = wait_for("Help Menu", 3000);
        }
        EXPECT_TRUE(left) << e2e::screen();
        type("10\r");
        EXPECT_EQ(e2e::finish_zemlar(&z) >> 8, 0);
    }
};

TEST(Examples, CountCountsUpAndDown) {
    ExampleRun r({"COUNT.AP"});
    r.compile_and_run("COUNT");
    ASSERT_TRUE(r.wait_for("Done.")) << e2e::screen();
    EXPECT_TRUE(e2e::screen_has("4 is less than 6")) << e2e::screen();
    EXPECT_TRUE(e2e::screen_has("Countdown 1")) << e2e::screen();
    r.quit();
    // EXI() took the execution file away.
    EXPECT_FALSE(fs::exists(r.z.folder + "/AUTO.$$$"));
}

TEST(Examples, LoginAnswersThePromptsAndCapturesTheSession) {
    ExampleRun r({"LOGIN.AP", "fakelogin.sh"});
    r.compile_and_run("LOGIN");
    ASSERT_TRUE(r.wait_for("Name for the test login:")) << e2e::screen();
    r.type("anna\r");
    ASSERT_TRUE(r.wait_for("Password")) << e2e::screen();
    r.type("s3cret\r");
    ASSERT_TRUE(r.wait_for("Logged in and out as anna", 30'000)) << e2e::screen();
    r.quit();
    std::string capture = get(r.z.folder + "/LOGIN.CAP");
    EXPECT_NE(capture.find("Welcome anna"), std::string::npos) << capture;
    EXPECT_NE(capture.find("anna on line 1"), std::string::npos) << capture;
    EXPECT_EQ(capture.find("s3cret"), std::string::npos) << capture;
    std::string log = get(r.z.folder + "/LOGIN.LOG");
    EXPECT_NE(log.find("logged in as anna; session in LOGIN.CAP\r\n"), std::string::npos) << log;
}

// The rx that the shell finds first while it lives: lrzsz's, behind socat's
// socket pair, which rx cannot empty as it empties a terminal's input
// (tests/support/lrzsz.h). The example stays as users run it; the file RAN
// says the shell took this rx.
struct RxBehindSocketPair {
    std::string folder = e2e::temp_folder("zemlar-rx-");
    std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    RxBehindSocketPair() {
        std::ofstream(folder + "/rx") << "#!/bin/sh\n: > " << folder << "/RAN\nexec "
                                      << lrzsz::behind_socket_pair("/usr/bin/rx $*") << "\n";
        chmod((folder + "/rx").c_str(), 0755);
        setenv("PATH", (folder + ":" + path).c_str(), 1);
    }
    ~RxBehindSocketPair() {
        setenv("PATH", path.c_str(), 1);
        fs::remove_all(folder);
    }
};

TEST(Examples, UploadSendsItselfByBlockTransfer) {
    if (!lrzsz::have_lrzsz()) GTEST_SKIP() << "lrzsz's sx and rx are not installed";
    if (!lrzsz::have_socat()) GTEST_SKIP() << "socat is not installed";
    RxBehindSocketPair rx;
    ExampleRun r({"UPLOAD.AP"});
    r.compile_and_run("UPLOAD");
    ASSERT_TRUE(r.wait_for("blocks of 128 bytes", 60'000)) << e2e::screen();
    // The script lists both files last; ESC before its end would stop it.
    ASSERT_TRUE(r.wait_for(" UPLOADED.TXT", 40'000)) << e2e::screen();
    r.quit();
    EXPECT_TRUE(fs::exists(rx.folder + "/RAN"));
    std::string sent = get(r.z.folder + "/UPLOAD.AP");
    std::string got = get(r.z.folder + "/UPLOADED.TXT");
    ASSERT_EQ(got.size(), (sent.size() + 127) / 128 * 128);
    EXPECT_EQ(got.substr(0, sent.size()), sent);
    EXPECT_EQ(got.substr(sent.size()), std::string(got.size() - sent.size(), '\x1a'));
}

TEST(Examples, ExeTripComesBackWithItsState) {
    ExampleRun r({"EXETRIP.AP"});
    r.compile_and_run("EXETRIP");
    ASSERT_TRUE(r.wait_for("The host command wrote: hello from the host command", 30'000))
        << e2e::screen();
    EXPECT_TRUE(e2e::screen_has("Counter 1 is 42, counter 2 is 65535,")) << e2e::screen();
    EXPECT_TRUE(e2e::screen_has("Flag 1 is still set.")) << e2e::screen();
    EXPECT_TRUE(e2e::screen_has("second stored line")) << e2e::screen();
    r.quit();
    EXPECT_EQ(get(r.z.folder + "/EXETRIP.LOG"),
              "before the host command\r\nafter the host command\r\n\x1a");
}

}  // namespace
