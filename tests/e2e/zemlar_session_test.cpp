// The built zemlar in a pseudo-terminal, driven as a user would drive it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "tests/e2e/pty_session.h"

namespace {

using e2e::screen_has;

using Session = e2e::Zemlar;

// The default profile "h19" goes to start_zemlar unless a test names another, as the
// terminal-restore test does with "ansi". The session is returned by value, so the test owns the
// folder name, pid and collected output.
Session start(const std::vector<std::string>& options, const char* profile = "h19") {
    Session s = e2e::new_zemlar_folder();
    e2e::start_zemlar(&s, options, profile);
    return s;
}

// Unlike wait_for, this looks for no text: it is for steps that give a test nothing definite to
// wait on.
void pump(Session& s, int milliseconds) {
    e2e::pump(s.master, milliseconds, &s.host_output);
}

bool wait_for(Session& s, const std::string& text) {
    return e2e::wait_for(s.master, text, 5000, &s.host_output);
}

// ASSERT_TRUE needs a void function, and on failure it returns only from this helper: the calling
// test carries on with its next line.
void type(Session& s, const std::string& keys) {
    ASSERT_TRUE(e2e::type(s.master, keys));
}

int finish(Session& s) {
    return e2e::finish_zemlar(&s);
}

TEST(Session, MainMenuAndQuitAsAUserWould) {
    Session s = start({});
    ASSERT_TRUE(wait_for(s, "Help Menu"));
    EXPECT_TRUE(screen_has("Version   2.10"));
    EXPECT_TRUE(screen_has("Setup          : DEFAULT"));
    EXPECT_TRUE(screen_has("Errors received: 0"));
    type(s, "0\r");
    EXPECT_TRUE(wait_for(s, "Selection must be a number from 1 - 10, 'Q', or 'T'"));
    // No reply to Q is checked, so a fixed 200 ms of pumping separates it from the next selection.
    type(s, "Q\r");
    pump(s, 200);
    type(s, "10\r");
    EXPECT_TRUE(wait_for(s, "Thank you for using ZEMLAR"));
    std::ifstream bat(s.folder + "/ZEMLAR.BAT", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string content((std::istreambuf_iterator<char>(bat)), std::istreambuf_iterator<char>());
    int status = finish(s);
    // WEXITSTATUS means something only after a normal exit, so that is asserted first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(content, "ZEMLAR2 %1\r\n");
}

TEST(Session, SubmitRunsAHostCommandAndComesBack) {
    Session s = start({});
    ASSERT_TRUE(wait_for(s, "Help Menu"));
    type(s, "8\r");
    ASSERT_TRUE(wait_for(s, "Enter DOS command line:"));
    // The listing is a snapshot of the folder taken while the command runs. It can show that
    // ZEMLAR.SAV existed then, although the file must be gone once the menu is back.
    type(s, "ls > LIST.TXT\r");
    // The menu comes back once the command has run.
    pump(s, 300);
    ASSERT_TRUE(wait_for(s, "Help Menu"));
    EXPECT_TRUE(std::filesystem::exists(s.folder + "/LIST.TXT"));
    EXPECT_FALSE(std::filesystem::exists(s.folder + "/ZEMLAR.SAV"));
    std::ifstream list(s.folder + "/LIST.TXT");
    std::string listing((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    EXPECT_NE(listing.find("ZEMLAR.SAV"), std::string::npos);  // it existed meanwhile
    type(s, "10\r");
    finish(s);
}

TEST(Session, TheHostTerminalIsRestoredOnQuitAndOnSignals) {
    // 0 stands for quitting through the menu. Each of the three signals must leave the terminal
    // just as a quit does.
    for (int signal_number : {0, SIGTERM, SIGHUP, SIGINT}) {
        platform::console_take_host_output();
        Session s = start({}, "ansi");
        ASSERT_TRUE(wait_for(s, "Help Menu")) << signal_number;
        termios during{};
        // On Linux the master side reports the settings of the terminal zemlar runs on, so the
        // test can see its changes from outside.
        tcgetattr(s.master, &during);
        EXPECT_FALSE(during.c_lflag & ECHO);  // raw while ZEMLAR runs
        if (signal_number == 0) {
            type(s, "10\r");
        } else {
            kill(s.pid, signal_number);
        }
        finish(s);
        EXPECT_TRUE(e2e::same_terminal(s.after, s.original)) << signal_number;
        // Scroll region reset and cursor shown, after everything else.
        size_t reset = s.host_output.rfind("\033[r");
        ASSERT_NE(reset, std::string::npos) << signal_number;
        EXPECT_NE(s.host_output.find("\033[?25h", reset), std::string::npos) << signal_number;
    }
}

}  // namespace
