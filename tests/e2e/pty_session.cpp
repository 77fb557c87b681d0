#include "tests/e2e/pty_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "platform/console.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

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

void blank_screen() {
    for (char c : std::string("\033z\033x1\033Y8 \033E\033H\033E"))
        platform::console_out(static_cast<uint8_t>(c));
}

pid_t start_on_pty(const std::vector<std::string>& args, const std::string& folder,
                   const termios& settings, int* master) {
    winsize size{25, 80, 0, 0};
    pid_t pid = forkpty(master, nullptr, &settings, &size);
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        std::vector<std::string> owned = args;
        std::vector<char*> argv;
        for (auto& a : owned) argv.push_back(a.data());
        argv.push_back(nullptr);
        setenv("LANG", "C.UTF-8", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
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
        pump(master, 50, record);
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

}  // namespace e2e
