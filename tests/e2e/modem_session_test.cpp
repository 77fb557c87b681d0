// The built zemlar on a modem line, as a new user tries it: dial a small
// telnet BBS of the test with ATDT, log in, download a file by XMODEM (the
// BBS runs lrzsz's sx), escape with +++ and go back with ATO, hang up with
// ATH and with main-menu item 9, keep the call across a Submit; and callers
// on the modem's LISTEN port that ring, are answered by ATA or by S0=2, and
// reach slave mode.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/e2e/files.h"
#include "tests/e2e/line_peer.h"
#include "tests/e2e/pty_session.h"
#include "tests/support/loopback.h"
#include "tests/support/monotonic.h"

extern char** environ;

namespace {

using e2e::screen;
using monotonic::now_ms;

constexpr char kIac = '\xFF';

// Telnet commands out of what a peer received; IAC IAC is a data 0xFF.
class TelnetStrip {
  public:
    std::string data(const char* bytes, size_t count) {
        std::string out;
        for (size_t i = 0; i < count; ++i) {
            char b = bytes[i];
            switch (state_) {
                case 0:
                    if (b == kIac)
                        state_ = 1;
                    else
                        out.push_back(b);
                    break;
                case 1:
                    if (b == kIac) {
                        out.push_back(b);
                        state_ = 0;
                    } else if (b == '\xFA') {
                        state_ = 3;  // subnegotiation, to IAC SE
                    } else {
                        state_ = (b >= '\xFB' && b <= '\xFE') ? 2 : 0;
                    }
                    break;
                case 2:
                    state_ = 0;  // the option of WILL, WONT, DO or DONT
                    break;
                default:
                    state_ = b == '\xF0' ? 0 : 3;
                    break;
            }
        }
        return out;
    }

  private:
    int state_ = 0;
};

void send_all(int fd, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return;
        at += static_cast<size_t>(n);
    }
}

std::string doubled_iac(const char* bytes, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == kIac) out.push_back(kIac);
    }
    return out;
}

// A telnet BBS on a free loopback port, one caller at a time: "login: ",
// then the commands ping (answered pong and its words), get (sends FILE in
// its folder by sx) and bye. It echoes what the caller types.
class Bbs {
  public:
    explicit Bbs(const std::string& folder) : folder_(folder) {
        listener_ = loopback::listen_on_free_port(&port, 4);
        thread_ = std::thread([this] { run(); });
    }
    ~Bbs() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    int port = 0;
    std::atomic<int> calls{0};  // callers taken
    std::atomic<int> ended{0};  // calls that ended, by either side

  private:
    void run() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) != 1) continue;
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            ++calls;
            serve(fd);
            close(fd);
            ++ended;
        }
    }
    // The next line the caller types, echoed; false when it left.
    bool read_line(int fd, TelnetStrip* strip, std::string* line) {
        line->clear();
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) != 1) continue;
            char buf[256];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            for (char c : strip->data(buf, static_cast<size_t>(n))) {
                if (c == '\r') {
                    send_all(fd, "\r\n");
                    return true;
                }
                if (c == '\n' || c == '\0') continue;
                line->push_back(c);
                send_all(fd, std::string(1, c));
            }
        }
        return false;
    }
    void serve(int fd) {
        TelnetStrip strip;
        // BINARY both ways, the echo ours.
        send_all(
            fd, std::string("\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x01", 9) + "\r\nTest BBS\r\nlogin: ");
        std::string line;
        if (!read_line(fd, &strip, &line)) return;
        send_all(fd, "Hello " + line + "\r\nbbs> ");
        while (read_line(fd, &strip, &line)) {
            if (line == "bye") return;
            if (line == "get") {
                send_all(fd, "Sending FILE\r\n");
                if (!xmodem_send(fd, &strip)) return;
            } else if (line.rfind("ping", 0) == 0) {
                send_all(fd, "pong" + line.substr(4) + "\r\n");
            }
            send_all(fd, "bbs> ");
        }
    }
    // sx with its input and output relayed through the call, IAC doubled.
    bool xmodem_send(int fd, TelnetStrip* strip) {
        int to_sx[2], from_sx[2];
        if (pipe(to_sx) != 0 || pipe(from_sx) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_sx[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_sx[1], 1);
        posix_spawn_file_actions_addclose(&actions, to_sx[1]);
        posix_spawn_file_actions_addclose(&actions, from_sx[0]);
        posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
        const char* argv[] = {"sx", "-q", "-t", "100", "FILE", nullptr};
        pid_t child = -1;
        int spawned = posix_spawn(&child, "/usr/bin/sx", &actions, nullptr,
                                  const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(to_sx[0]);
        close(from_sx[1]);
        bool caller_there = true;
        while (spawned == 0 && !stop_) {
            pollfd p[2] = {{from_sx[0], POLLIN, 0}, {fd, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0) continue;
            char buf[4096];
            if (p[0].revents) {
                ssize_t n = read(from_sx[0], buf, sizeof buf);
                if (n <= 0) break;
                send_all(fd, doubled_iac(buf, static_cast<size_t>(n)));
            }
            if (p[1].revents) {
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    caller_there = false;
                    break;
                }
                std::string data = strip->data(buf, static_cast<size_t>(n));
                if (write(to_sx[1], data.data(), data.size()) < 0) break;
            }
        }
        close(to_sx[1]);
        close(from_sx[0]);
        if (spawned == 0) {
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
        }
        return caller_there;
    }

    std::string folder_;
    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

void type(e2e::Zemlar& z, const std::string& keys) {
    ASSERT_TRUE(e2e::type(z.master, keys));
}

bool wait_for(e2e::Zemlar& z, const std::string& text, int milliseconds = 5000) {
    return e2e::wait_for(z.master, text, milliseconds, &z.host_output);
}

// Pumps zemlar's screen until `done` or the time is up.
bool pump_until(e2e::Zemlar& z, const std::function<bool()>& done, int milliseconds = 5000) {
    for (long long end = now_ms() + milliseconds; !done();) {
        if (now_ms() >= end) return false;
        e2e::pump(z.master, 20, &z.host_output);
    }
    return true;
}

// The escape: a second of quiet before +++ and after it.
void escape(e2e::Zemlar& z) {
    e2e::pump(z.master, 1300, &z.host_output);
    size_t before = z.host_output.size();
    type(z, "+++");
    EXPECT_TRUE(pump_until(z, [&] {
        return z.host_output.find("OK", before) != std::string::npos;
    })) << screen();
}

// From the main menu to terminal mode.
void terminal_mode(e2e::Zemlar& z) {
    type(z, "1\r");
    e2e::pump(z.master, 300, &z.host_output);
}

// Leaves terminal mode for the main menu.
void main_menu(e2e::Zemlar& z) {
    type(z, "\033~");
    ASSERT_TRUE(wait_for(z, "Help Menu")) << screen();
}

// Pumps until `text` shows in what zemlar drew after the first `from` bytes
// of its output: the last call's words may still be on the screen.
bool shown_after(e2e::Zemlar& z, const std::string& text, size_t from) {
    return pump_until(z, [&] { return z.host_output.find(text, from) != std::string::npos; });
}

// In terminal mode: dials the BBS, logs in; its prompt shows. Each answer is
// awaited in what the call itself draws: a name typed into a dial still
// under way ends it, and the BBS takes no line before its prompt.
void dial_and_log_in(e2e::Zemlar& z, const Bbs& bbs) {
    size_t from = z.host_output.size();
    type(z, "ATDT127.0.0.1:" + std::to_string(bbs.port) + "\r");
    ASSERT_TRUE(shown_after(z, "login:", from)) << screen();
    EXPECT_TRUE(e2e::screen_has("CONNECT")) << screen();
    from = z.host_output.size();
    type(z, "guest\r");
    ASSERT_TRUE(shown_after(z, "Hello guest", from)) << screen();
    ASSERT_TRUE(shown_after(z, "bbs>", from)) << screen();
}

void quit(e2e::Zemlar& z) {
    type(z, "10\r");
    EXPECT_TRUE(wait_for(z, "Thank you for using ZEMLAR")) << screen();
    int status = e2e::finish_zemlar(&z);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The BBS's answer to "ping WORD" shows once the call carries it.
void ping(e2e::Zemlar& z, const std::string& word) {
    type(z, "ping " + word + "\r");
    EXPECT_TRUE(wait_for(z, "pong " + word)) << screen();
}

TEST(ModemSession, DialLogInDownloadEscapeAndHangUp) {
    if (!e2e::have_lrzsz()) GTEST_SKIP() << "lrzsz's sx is not installed";
    std::string remote = e2e::temp_folder("zemlar-modem-bbs-");
    // 0xFF and the escape character among the data.
    std::string file = e2e::random_bytes(3000, 15) + "+++" + std::string(40, '\xFF');
    e2e::write_file(remote + "/FILE", file);
    Bbs bbs(remote);
    e2e::Zemlar z = e2e::new_zemlar_folder();
    e2e::start_zemlar(&z, {"--port-b", "modem"});
    ASSERT_TRUE(wait_for(z, "Help Menu")) << screen();
    // The save file, by block transfer.
    type(z, "4\r");
    ASSERT_TRUE(wait_for(z, "Set Save Menu")) << screen();
    for (const char* edit : {"1\r", "SAVE.DAT\r", "2\r", "Y\r"}) {
        type(z, edit);
        e2e::pump(z.master, 150, &z.host_output);
    }
    type(z, "T\r");
    e2e::pump(z.master, 300, &z.host_output);
    dial_and_log_in(z, bbs);
    type(z, "get\r");
    ASSERT_TRUE(wait_for(z, "Sending FILE")) << screen();
    type(z, "\033W");  // SAVE
    ASSERT_TRUE(wait_for(z, "File received succesfully.", 30000)) << screen();
    EXPECT_EQ(e2e::read_file(z.folder + "/SAVE.DAT"), e2e::padded(file));
    type(z, "\033");
    ping(z, "after-download");

    // +++ to command mode with the call kept, ATO back to it.
    escape(z);
    type(z, "ATS7?\r");
    EXPECT_TRUE(wait_for(z, "050")) << screen();
    type(z, "ATO\r");
    e2e::pump(z.master, 300, &z.host_output);
    ping(z, "after-ato");
    EXPECT_EQ(bbs.calls, 1);
    // ATH hangs up.
    escape(z);
    type(z, "ATH\r");
    EXPECT_TRUE(pump_until(z, [&] { return bbs.ended == 1; })) << screen();

    // Main-menu item 9 hangs up as well.
    dial_and_log_in(z, bbs);
    main_menu(z);
    type(z, "9\r");
    EXPECT_TRUE(pump_until(z, [&] { return bbs.ended == 2; })) << screen();

    // A Submit ends the program and starts it again; the call stays up.
    terminal_mode(z);
    dial_and_log_in(z, bbs);
    ping(z, "before-submit");
    main_menu(z);
    type(z, "8\r");
    ASSERT_TRUE(wait_for(z, "Enter DOS command line:")) << screen();
    type(z, "echo ran > RAN.TXT\r");
    EXPECT_TRUE(pump_until(
        z, [&] { return std::filesystem::exists(z.folder + "/RAN.TXT"); }, 10000));
    ASSERT_TRUE(wait_for(z, "Help Menu")) << screen();
    terminal_mode(z);
    ping(z, "after-submit");
    EXPECT_EQ(bbs.calls, 3);
    EXPECT_EQ(bbs.ended, 2);
    main_menu(z);
    quit(z);
    std::filesystem::remove_all(remote);
}

TEST(ModemSession, ACallerRingsAndAtaAnswersIt) {
    int port = loopback::unused_port();
    e2e::Zemlar z = e2e::new_zemlar_folder();
    e2e::start_zemlar(&z, {"--port-b", "modem:" + std::to_string(port)});
    ASSERT_TRUE(wait_for(z, "Help Menu")) << screen();
    terminal_mode(z);
    int caller = loopback::call(port);
    ASSERT_GE(caller, 0);
    ASSERT_TRUE(wait_for(z, "RING")) << screen();
    type(z, "ATA\r");
    ASSERT_TRUE(wait_for(z, "CONNECT")) << screen();
    send_all(caller, "hello from the caller");
    EXPECT_TRUE(wait_for(z, "hello from the caller")) << screen();
    type(z, "typed here");
    EXPECT_NE(e2e::far_end_read(z, caller, "typed here").find("typed here"), std::string::npos);
    main_menu(z);
    type(z, "9\r");
    bool ended = false;
    e2e::far_end_read(z, caller, "\x01never", &ended);
    EXPECT_TRUE(ended);
    close(caller);
    quit(z);
}

TEST(ModemSession, ACallerAnsweredAfterTwoRingsReachesSlaveMode) {
    int port = loopback::unused_port();
    e2e::Zemlar z = e2e::new_zemlar_folder();
    e2e::write_file(z.folder + "/HELLO.TXT", "hello, caller");
    e2e::start_zemlar(&z, {"--port-b", "modem:" + std::to_string(port)});
    ASSERT_TRUE(wait_for(z, "Help Menu")) << screen();
    // As a BBS sets its modem up: no echo (slave mode echoes itself), answer
    // at the second ring.
    terminal_mode(z);
    type(z, "ATE0S0=2\r");
    ASSERT_TRUE(wait_for(z, "OK")) << screen();
    main_menu(z);
    type(z, "6\r");
    e2e::pump(z.master, 300, &z.host_output);
    int caller = loopback::call(port);
    ASSERT_GE(caller, 0);
    long long rang = now_ms();
    // The caller takes our binary mode: CR comes without a NUL after it.
    send_all(caller, std::string("\xFF\xFD\x00", 3));
    // A prompt once the modem answered; then commands.
    std::string heard = e2e::far_end_read(z, caller, "\r\n>", nullptr, 15000);
    EXPECT_NE(heard.find("\r\n>"), std::string::npos) << heard;
    EXPECT_GE(now_ms() - rang, 5000) << "answered before the second ring";
    send_all(caller, "type hello.txt\r");
    heard = e2e::far_end_read(z, caller, "hello, caller");
    EXPECT_NE(heard.find("hello, caller"), std::string::npos) << heard;
    send_all(caller, "done\r");
    EXPECT_TRUE(wait_for(z, "Help Menu")) << screen();
    close(caller);
    quit(z);
}

}  // namespace

namespace {

// A script dials the BBS, waits for the carrier with WCA, logs in and talks,
// then hangs up with HAN; what it saw goes to its output file.
TEST(ModemSession, AScriptDialsWaitsForCarrierAndHangsUp) {
    std::string remote = e2e::temp_folder("zemlar-modem-script-");
    Bbs bbs(remote);
    e2e::Zemlar z = e2e::new_zemlar_folder();
    e2e::write_file(z.folder + "/DIAL.AP",
                    "WTO(\"DIAL.LOG\")\r\n"
                    "LIN(\"ATDT127.0.0.1:" +
                        std::to_string(bbs.port) +
                        "/R\")\r\n"
                        "WCA(1,15)\r\n"
                        "WRI(\"carrier\")\r\n"
                        "WMA(\"login: \",10)\r\n"
                        "LIN(\"robot/R\")\r\n"
                        "WMA(\"bbs> \",10)\r\n"
                        "LIN(\"ping script/R\")\r\n"
                        "WMA(\"pong script\",10)\r\n"
                        "WRI(\"talked\")\r\n"
                        "HAN()\r\n"
                        "IFN WCA(1,3) WRI(\"hung up\")\r\n"
                        "WTO(\"\")\r\n"
                        "EXI()\r\n");
    e2e::start_zemlar(&z, {"--port-b", "modem"});
    ASSERT_TRUE(wait_for(z, "Help Menu")) << screen();
    type(z, "5\r");
    ASSERT_TRUE(wait_for(z, "Enter name of autopilot file:")) << screen();
    type(z, "DIAL\r");
    ASSERT_TRUE(wait_for(z, "Create permanent execution file?")) << screen();
    type(z, "N\r");
    ASSERT_TRUE(wait_for(z, "Help Menu")) << screen();
    terminal_mode(z);
    type(z, "\x1bJ");  // AUTO
    EXPECT_TRUE(pump_until(
        z, [&] { return bbs.ended.load() == 1; }, 30000))
        << screen();
    EXPECT_TRUE(pump_until(z, [&] {
        return e2e::read_file(z.folder + "/DIAL.LOG").find("hung up") != std::string::npos;
    })) << screen();
    EXPECT_EQ(e2e::read_file(z.folder + "/DIAL.LOG"), "carrier\r\ntalked\r\nhung up\r\n\x1a")
        << screen();
    EXPECT_EQ(bbs.calls.load(), 1);
    EXPECT_TRUE(e2e::screen_has("pong script")) << screen();
    main_menu(z);
    quit(z);
}

}  // namespace
