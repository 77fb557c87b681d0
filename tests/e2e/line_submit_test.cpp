// The line outlives ZEMLAR2: a Submit ends the program and starts it again,
// while zemlar keeps the same TCP connection and the same child on its
// pseudo-terminal.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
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

// zemlar on a pty in a fresh folder; its output feeds this process's console
// model, which serves as the screen.
struct Zemlar {
    pid_t pid = -1;
    int master = -1;
    std::string folder;
};

Zemlar start(const std::vector<std::string>& options) {
    Zemlar r;
    for (char c : std::string("\033z\033x1\033Y8 \033E\033H\033E"))
        platform::console_out(static_cast<uint8_t>(c));
    char pattern[] = "/tmp/zemlar-e2e-XXXXXX";
    r.folder = mkdtemp(pattern);
    winsize size{25, 80, 0, 0};
    termios settings{};
    cfmakeraw(&settings);
    r.pid = forkpty(&r.master, nullptr, &settings, &size);
    if (r.pid == 0) {
        if (chdir(r.folder.c_str()) != 0) _exit(126);
        std::vector<std::string> args{zemlar_binary(), "--console", "h19"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return r;
}

void pump(Zemlar& r, int milliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return;
        pollfd p{r.master, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) return;
        char buffer[4096];
        ssize_t n = read(r.master, buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) platform::console_out(static_cast<uint8_t>(buffer[i]));
    }
}

bool screen_has(const std::string& text) {
    for (int row = 0; row < 25; ++row)
        if (platform::console_row_text(row).find(text) != std::string::npos) return true;
    return false;
}

bool wait_for(Zemlar& r, const std::string& text) {
    for (int i = 0; i < 100 && !screen_has(text); ++i) pump(r, 50);
    return screen_has(text);
}

void type(Zemlar& r, const std::string& keys) {
    ASSERT_EQ(write(r.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

void finish(Zemlar& r) {
    type(r, "10\r");
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        pump(r, 50);
        // Once zemlar has let go of its terminal the read ends at once;
        // it may still be closing its lines.
        usleep(20000);
        if (waitpid(r.pid, &status, WNOHANG) == r.pid) {
            close(r.master);
            std::filesystem::remove_all(r.folder);
            return;
        }
    }
    kill(r.pid, SIGKILL);
    waitpid(r.pid, &status, 0);
    close(r.master);
    ADD_FAILURE() << "zemlar did not quit";
}

// Submit of a host command that leaves a file; true when the menu is back
// after the command ran.
bool submit(Zemlar& r, const std::string& file) {
    type(r, "8\r");
    if (!wait_for(r, "Enter DOS command line:")) return false;
    type(r, "echo ran > " + file + "\r");
    for (int i = 0; i < 100 && !std::filesystem::exists(r.folder + "/" + file); ++i) pump(r, 50);
    pump(r, 300);
    return std::filesystem::exists(r.folder + "/" + file) && wait_for(r, "Help Menu");
}

// Reads from a socket for up to the given time; "" on nothing, "EOF" on close.
std::string socket_read(int fd, int milliseconds, size_t want) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (got.size() < want) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left > 0 ? static_cast<int>(left) : 0) <= 0) break;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return got + "EOF";
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

TEST(LineSubmit, TheSameTcpConnectionCarriesDataAfterASubmit) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 2), 0);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::string line = "tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port));

    Zemlar r = start({"--port-b", line});
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(wait_for(r, "Help Menu"));
    ASSERT_TRUE(submit(r, "RAN.TXT"));

    // No close, no second connection.
    EXPECT_EQ(socket_read(peer, 300, 1), "");
    p = pollfd{listener, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
    // Data both ways on the same connection: nearly filling remote_input makes
    // the restarted program ask the peer to stop.
    std::string burst(2400, 'b');
    ASSERT_EQ(write(peer, burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
    std::string answer;
    for (int i = 0; i < 60 && answer.empty(); ++i) {
        pump(r, 50);
        answer = socket_read(peer, 0, 1);
    }
    EXPECT_EQ(answer, "\x13");
    finish(r);
    close(peer);
    close(listener);
}

TEST(LineSubmit, TheSameChildRunsOnThePseudoTerminalAfterASubmit) {
    char pattern[] = "/tmp/zemlar-e2e-pids-XXXXXX";
    std::string pids = std::string(mkdtemp(pattern)) + "/PIDS";
    Zemlar r = start({"--port-b", "exec:echo $$ >> " + pids + "; exec sleep 60"});
    ASSERT_TRUE(wait_for(r, "Help Menu"));
    for (int i = 0; i < 40 && !std::filesystem::exists(pids); ++i) pump(r, 50);
    ASSERT_TRUE(submit(r, "RAN.TXT"));
    ASSERT_TRUE(submit(r, "AGAIN.TXT"));
    std::ifstream in(pids);
    std::vector<long> started;
    for (long pid = 0; in >> pid;) started.push_back(pid);
    ASSERT_EQ(started.size(), 1u);                          // started once, with zemlar
    EXPECT_EQ(kill(static_cast<pid_t>(started[0]), 0), 0);  // and still alive
    finish(r);
    std::filesystem::remove_all(std::filesystem::path(pids).parent_path());
}

}  // namespace
