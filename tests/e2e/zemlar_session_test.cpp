// The built zemlar in a pseudo-terminal, driven as a user would drive it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/console.h"

namespace {

std::string zemlar_binary() {
    const char* bin = std::getenv("ZEMLAR_BIN");
    return std::string(bin ? bin : ZEMLAR_BIN_DIR) + "/zemlar";
}

// zemlar running on a pty; its H19 output is fed into the console model of
// this test process, which serves as the screen.
struct Session {
    pid_t pid = -1;
    int master = -1;
    std::string folder;
    std::string host_output;
    termios original{};
};

Session start(const std::vector<std::string>& options, const char* profile = "h19") {
    Session s;
    // A blank screen model for this session.
    for (char c : std::string("\033z\033x1\033Y8 \033E\033H\033E"))
        platform::console_out(static_cast<uint8_t>(c));
    char pattern[] = "/tmp/zemlar-e2e-XXXXXX";
    s.folder = mkdtemp(pattern);
    winsize size{25, 80, 0, 0};
    termios settings{};
    cfmakeraw(&settings);
    settings.c_lflag |= ECHO | ICANON | ISIG;  // a cooked terminal, as a shell leaves it
    settings.c_oflag |= OPOST | ONLCR;
    settings.c_iflag |= ICRNL;
    s.original = settings;
    s.pid = forkpty(&s.master, nullptr, &settings, &size);
    if (s.pid == 0) {
        if (chdir(s.folder.c_str()) != 0) _exit(126);
        std::vector<std::string> args{zemlar_binary(), "--console", profile, "--port-b", "none"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        setenv("LANG", "C.UTF-8", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return s;
}

// Reads what zemlar wrote for up to the given time, feeding the model.
void pump(Session& s, int milliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        end - std::chrono::steady_clock::now())
                                        .count());
        if (left <= 0) return;
        pollfd p{s.master, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) return;
        char buffer[4096];
        ssize_t n = read(s.master, buffer, sizeof buffer);
        if (n <= 0) return;
        s.host_output.append(buffer, static_cast<size_t>(n));
        for (ssize_t i = 0; i < n; ++i) platform::console_out(static_cast<uint8_t>(buffer[i]));
    }
}

bool screen_has(const std::string& text) {
    for (int r = 0; r < 25; ++r)
        if (platform::console_row_text(r).find(text) != std::string::npos) return true;
    return false;
}

// Waits until the screen shows the text (or a few seconds pass).
bool wait_for(Session& s, const std::string& text) {
    for (int i = 0; i < 100; ++i) {
        if (screen_has(text)) return true;
        pump(s, 50);
    }
    return screen_has(text);
}

void type(Session& s, const std::string& keys) {
    ASSERT_EQ(write(s.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

int finish(Session& s) {
    // Once zemlar has let go of its terminal a read ends at once, while it
    // may still be closing down: the wait is bounded by the clock.
    int status = 0;
    int result = -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (result < 0 && std::chrono::steady_clock::now() < end) {
        pump(s, 50);
        if (waitpid(s.pid, &status, WNOHANG) == s.pid)
            result = status;
        else
            usleep(10000);
    }
    if (result < 0) {
        kill(s.pid, SIGKILL);
        waitpid(s.pid, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(s.folder, ignored);
    return result;
}

bool same_terminal(const termios& a, const termios& b) {
    // The pty driver sets CREAD itself.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           (a.c_cflag | CREAD) == (b.c_cflag | CREAD);
}

TEST(Session, MainMenuAndQuitAsAUserWould) {
    Session s = start({});
    ASSERT_TRUE(wait_for(s, "Help Menu"));
    EXPECT_TRUE(screen_has("Version   2.10"));
    EXPECT_TRUE(screen_has("Setup          : DEFAULT"));
    EXPECT_TRUE(screen_has("Errors received: 0"));
    type(s, "0\r");
    EXPECT_TRUE(wait_for(s, "Selection must be a number from 1 - 10, 'Q', or 'T'"));
    type(s, "Q\r");
    pump(s, 200);
    type(s, "10\r");
    EXPECT_TRUE(wait_for(s, "Thank you for using ZEMLAR"));
    std::ifstream bat(s.folder + "/ZEMLAR.BAT", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(bat)), std::istreambuf_iterator<char>());
    int status = finish(s);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(content, "ZEMLAR2 %1\r\n");
}

TEST(Session, SubmitRunsAHostCommandAndComesBack) {
    Session s = start({});
    ASSERT_TRUE(wait_for(s, "Help Menu"));
    type(s, "8\r");
    ASSERT_TRUE(wait_for(s, "Enter DOS command line:"));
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
    for (int signal_number : {0, SIGTERM, SIGHUP, SIGINT}) {
        platform::console_take_host_output();
        Session s = start({}, "ansi");
        ASSERT_TRUE(wait_for(s, "Help Menu")) << signal_number;
        termios during{};
        tcgetattr(s.master, &during);
        EXPECT_FALSE(during.c_lflag & ECHO);  // raw while ZEMLAR runs
        if (signal_number == 0) {
            type(s, "10\r");
        } else {
            kill(s.pid, signal_number);
        }
        finish(s);
        termios after{};
        tcgetattr(s.master, &after);
        EXPECT_TRUE(same_terminal(after, s.original)) << signal_number;
        // Scroll region reset and cursor shown, after everything else.
        size_t reset = s.host_output.rfind("\033[r");
        ASSERT_NE(reset, std::string::npos) << signal_number;
        EXPECT_NE(s.host_output.find("\033[?25h", reset), std::string::npos) << signal_number;
        close(s.master);
    }
}

}  // namespace
