// The line outlives ZEMLAR2: a Submit ends the program and starts it again,
// while zemlar keeps the same TCP connection and the same child on its
// pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.h"
#include "tests/support/loopback.h"

namespace {

// zemlar on a pty in a fresh folder.
struct Zemlar {
    pid_t pid = -1;
    int master = -1;
    std::string folder;
};

Zemlar start(const std::vector<std::string>& options) {
    Zemlar r;
    e2e::blank_screen();
    r.folder = e2e::temp_folder("zemlar-e2e-");
    termios settings{};
    cfmakeraw(&settings);
    std::vector<std::string> args{e2e::zemlar_binary(), "--console", "h19"};
    args.insert(args.end(), options.begin(), options.end());
    r.pid = e2e::start_on_pty(args, r.folder, settings, &r.master);
    return r;
}

void pump(Zemlar& r, int milliseconds) {
    e2e::pump(r.master, milliseconds);
}

bool wait_for(Zemlar& r, const std::string& text) {
    return e2e::wait_for(r.master, text);
}

void type(Zemlar& r, const std::string& keys) {
    ASSERT_TRUE(e2e::type(r.master, keys));
}

void finish(Zemlar& r) {
    type(r, "10\r");
    // It may still be closing its lines after it has let go of its terminal.
    if (e2e::wait_for_exit(r.pid, r.master, 10000) < 0) ADD_FAILURE() << "zemlar did not quit";
    close(r.master);
    std::filesystem::remove_all(r.folder);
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
    int port = 0;
    int listener = loopback::listen_on_free_port(&port, 2);
    ASSERT_GE(listener, 0);
    std::string line = "tcp:127.0.0.1:" + std::to_string(port);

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
