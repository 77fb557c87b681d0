/*
 * Runs a program on a pseudo-terminal as a child process, types to it, and plays what it writes
 * into one console model in this process, which the screen functions then search. start_zemlar
 * blanks that model, forks the child and keeps the master descriptor; the waiting functions call
 * pump in short slices to read it; finish_zemlar reaps the child, takes the terminal's settings
 * and closes the master. The model is shared by the whole test process, so two sessions driven at
 * once would be drawn over each other.
 */
#include "tests/e2e/pty_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/console.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Not below 0: poll takes a negative time as no limit and would wait for ever.
int milliseconds_until(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::string zemlar_binary() {
    const char* bin = std::getenv("ZEMLAR_BIN");
    return std::string(bin ? bin : ZEMLAR_BIN_DIR) + "/zemlar";
}

std::string temp_folder(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    const char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

// ESC Y takes row and column as bytes offset by 32, so '8' (56) and a blank (32) mean row 24,
// column 0, the bottom line. It is cleared on its own, and the rest after going home.
void blank_screen() {
    for (char c : std::string("\033z\033x1\033Y8 \033E\033H\033E"))
        platform::console_out(static_cast<uint8_t>(c));
}

void exec_in_child(const std::vector<std::string>& args) {
    std::vector<std::string> owned = args;
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("LANG", "C.UTF-8", 1);
    execv(argv[0], argv.data());
    // _exit, not exit: the child is a fork of the test, and exit would run the handler from
    // new_zemlar_folder and remove folders still in use.
    _exit(127);
}

pid_t start_on_pty(const std::vector<std::string>& args, const std::string& folder,
                   const termios& settings, int* master, int uid) {
    winsize size{25, 80, 0, 0};
    pid_t pid = forkpty(master, nullptr, &settings, &size);
    if (pid == 0) {
        // The group goes first, since a process that has given up root may no longer change it.
        // The statuses 125, 126 and 127 tell apart a failed change of user, a failed chdir and a
        // program that could not be run.
        if (uid >= 0 &&
            (setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0))
            _exit(125);
        if (chdir(folder.c_str()) != 0) _exit(126);
        exec_in_child(args);
    }
    return pid;
}

termios cooked_settings() {
    termios settings{};
    cfmakeraw(&settings);
    settings.c_lflag |= ECHO | ICANON | ISIG;
    settings.c_oflag |= OPOST | ONLCR;
    settings.c_iflag |= ICRNL;
    settings.c_cc[VINTR] = 0x03;  // Ctrl-C
    settings.c_cc[VQUIT] = 0x1C;  // Ctrl-backslash
    settings.c_cc[VSUSP] = 0x1A;  // Ctrl-Z
    settings.c_cc[VERASE] = 0x7F;
    settings.c_cc[VKILL] = 0x15;
    settings.c_cc[VEOF] = 0x04;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return settings;
}

bool same_terminal(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           (a.c_cflag | CREAD) == (b.c_cflag | CREAD);
}

Zemlar new_zemlar_folder() {
    static std::vector<std::string> made;
    // The vector is built before the handler is registered, and exit undoes these in reverse
    // order, so the handler still finds the vector alive.
    if (made.empty()) {
        std::atexit([] {
            std::error_code ignored;
            for (const std::string& folder : made) std::filesystem::remove_all(folder, ignored);
        });
    }
    Zemlar z;
    z.folder = temp_folder("zemlar-e2e-");
    made.push_back(z.folder);
    return z;
}

void start_zemlar(Zemlar* z, const std::vector<std::string>& options, const char* profile,
                  int uid) {
    blank_screen();
    z->original = cooked_settings();
    std::vector<std::string> args{zemlar_binary(), "--console", profile, "--port-b", "none"};
    args.insert(args.end(), options.begin(), options.end());
    z->pid = start_on_pty(args, z->folder, z->original, &z->master, uid);
}

int finish_zemlar(Zemlar* z) {
    int status = wait_for_exit(z->pid, z->master, 10000, &z->host_output);
    // After the exit, so that what zemlar restored on its way out is seen, and before the close,
    // which ends access to the settings.
    tcgetattr(z->master, &z->after);
    close(z->master);
    z->master = -1;
    return status;
}

void pump(int master, int milliseconds, std::string* record) {
    auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int left = milliseconds_until(end);
        if (left <= 0) return;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) return;
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) return;
        if (record) record->append(buffer, static_cast<size_t>(n));
        for (ssize_t i = 0; i < n; ++i) platform::console_out(static_cast<uint8_t>(buffer[i]));
    }
}

bool screen_has(const std::string& text) {
    for (int r = 0; r < platform::ConsoleScreen::kRows; ++r)
        if (platform::console_row_text(r).find(text) != std::string::npos) return true;
    return false;
}

std::string screen() {
    std::string all;
    for (int r = 0; r < platform::ConsoleScreen::kRows; ++r)
        all += "|" + platform::console_row_text(r) + "|\n";
    return all;
}

int wait_for_any(int master, const std::vector<std::string>& texts, int milliseconds,
                 std::string* record) {
    auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // The screen is searched before the clock is looked at, so a text already there is found
        // even with no time left, and output from the last slice still counts. With several of the
        // texts on the screen the lowest index wins.
        for (size_t i = 0; i < texts.size(); ++i)
            if (screen_has(texts[i])) return static_cast<int>(i);
        int left = milliseconds_until(end);
        if (left <= 0) return -1;
        auto before = Clock::now();
        pump(master, left < 20 ? left : 20, record);
        // A terminal let go of ends the read at once: do not spin on it.
        if (Clock::now() - before < std::chrono::milliseconds(1)) usleep(10000);
    }
}

bool wait_for(int master, const std::string& text, int milliseconds, std::string* record) {
    return wait_for_any(master, {text}, milliseconds, record) == 0;
}

bool type(int master, const std::string& keys) {
    return write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

int wait_for_exit(pid_t pid, int master, int milliseconds, std::string* record) {
    auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    int status = 0;
    while (Clock::now() < end) {
        // Reading goes on while waiting: a program blocked on a full terminal buffer would not get
        // to its exit.
        pump(master, 50, record);
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

}  // namespace e2e
