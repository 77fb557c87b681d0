// Slave mode through the built zemlar on a line that answers calls, as a new
// user tries it: a raw TCP caller drives every command, a telnet client
// calls in, a caller who hangs up mid-listing leaves the line listening, and
// lrzsz's rx and sx do SEND and RECEIVE through a small relay, behind socat's
// socket pair (tests/support/lrzsz.h).
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/files.h"
#include "tests/e2e/pty_session.h"
#include "tests/support/loopback.h"
#include "tests/support/lrzsz.h"
#include "tests/support/monotonic.h"

namespace {

using e2e::have_lrzsz;
using e2e::padded;
using e2e::random_bytes;
using e2e::read_file;
using e2e::write_file;
using lrzsz::behind_socket_pair_argv;

using e2e::screen;
using monotonic::now_ms;

const std::string kPrompt = "\r\n>";

// zemlar in slave mode on a tcp-listen (or telnet-listen) line, and the
// caller's side of it.
struct Slave {
    e2e::Zemlar z;
    int port = 0;
    int caller = -1;
    std::string heard;       // everything the caller received
    bool drops_nul = false;  // the caller is a telnet client on a terminal
};

// Starts zemlar with the files in its folder, at the main menu; with a
// size, drive A: (its folder) holds no more than that.
void start_at_menu(Slave* s, const std::vector<std::pair<std::string, std::string>>& files,
                   const char* kind = "tcp-listen", const char* drive_size = nullptr) {
    e2e::blank_screen();
    s->z = e2e::new_zemlar_folder();
    for (const auto& [name, data] : files) write_file(s->z.folder + "/" + name, data);
    s->port = loopback::unused_port();
    std::vector<std::string> options = {
        "--port-b", std::string(kind) + ":127.0.0.1:" + std::to_string(s->port)};
    if (drive_size)
        options.insert(options.end(), {"--drive", "A=" + s->z.folder + "," + drive_size});
    e2e::start_zemlar(&s->z, options);
    ASSERT_TRUE(e2e::wait_for(s->z.master, "Help Menu", 5000, &s->z.host_output)) << screen();
}

// Starts zemlar as start_at_menu does and enters slave mode.
void start_slave(Slave* s, const std::vector<std::pair<std::string, std::string>>& files,
                 const char* kind = "tcp-listen", const char* drive_size = nullptr) {
    start_at_menu(s, files, kind, drive_size);
    ASSERT_TRUE(e2e::type(s->z.master, "6\r"));
    e2e::pump(s->z.master, 300, &s->z.host_output);
}

// Reads what comes to the caller until `want` arrives after `from` in what
// it heard, the line ends or the time is up; true when it arrived. The
// default time only bounds a failure: a loaded machine under the sanitizers
// took 13 s to answer the next caller after a flood.
bool hear(Slave* s, const std::string& want, size_t from = 0, int milliseconds = 30000) {
    long long deadline = now_ms() + milliseconds;
    while (s->heard.find(want, from) == std::string::npos && now_ms() < deadline) {
        e2e::pump(s->z.master, 2, &s->z.host_output);
        pollfd p{s->caller, POLLIN, 0};
        if (poll(&p, 1, 5) != 1) continue;
        static char buf[65536];
        ssize_t n = read(s->caller, buf, sizeof buf);
        if (n <= 0) return false;
        // A telnet client that refused BINARY gets each CR as CR NUL, a bare
        // CR before the LF that follows it; terminals show nothing for NUL.
        for (ssize_t i = 0; i < n; ++i)
            if (buf[i] != 0 || !s->drops_nul) s->heard.push_back(buf[i]);
    }
    return s->heard.find(want, from) != std::string::npos;
}

// Reads until nothing has come for half a second (at most 30 s); false
// when it never fell quiet.
bool fall_quiet(Slave* s) {
    for (long long end = now_ms() + 30000; now_ms() < end;) {
        size_t before = s->heard.size();
        hear(s, "never", before, 500);
        if (s->heard.size() == before) return true;
    }
    return false;
}

// The number of the last whole "big line N" in a text.
int last_line_number(const std::string& text) {
    size_t end = text.rfind("\r\n");
    size_t at = end == std::string::npos ? end : text.rfind("big line ", end);
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 9);
}

// The caller types.
void say(Slave* s, const std::string& bytes) {
    EXPECT_EQ(send(s->caller, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// Types a line; what came back (its echo, the answer) up to the next prompt.
std::string ask(Slave* s, const std::string& line) {
    size_t from = s->heard.size();
    say(s, line);
    if (!hear(s, kPrompt, from)) return "<no prompt>";
    return s->heard.substr(from, s->heard.find(kPrompt, from) - from);
}

void finish(Slave* s) {
    if (s->caller >= 0) close(s->caller);
    e2e::type(s->z.master, "10\r");
    e2e::finish_zemlar(&s->z);
}

TEST(SlaveLine, ARawTcpCallerDrivesEveryCommand) {
    Slave s;
    std::string big;
    // Far more than the line's buffers hold, so that TYPE still runs when
    // the keys come.
    for (int i = 0; big.size() < (20 << 20); ++i) big += "big line " + std::to_string(i) + "\r\n";
    start_slave(&s, {{"A.TXT",
                      "a\tb\r\nc\rd\ne\x1a"
                      "not shown"},
                     {"B.DAT", std::string(129, 'b')},
                     {"BIG.TXT", big}});
    s.caller = loopback::call(s.port);
    ASSERT_GE(s.caller, 0);
    // Little in flight, so that a hold shows at once.
    int small = 4096;
    setsockopt(s.caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // A prompt of its own, though slave mode began before the call.
    ASSERT_TRUE(hear(&s, kPrompt)) << s.heard;
    EXPECT_EQ(ask(&s, "help\r"),
              "help\r\nCommands are:\r\nCHAT\r\nDIR mask\r\nTYPE filename\r\n"
              "SEND filename  (uses block transfer)\r\n"
              "RECEIVE filename  (uses block transfer)\r\nDONE\r\n");
    EXPECT_EQ(ask(&s, "dir *.dat\r"), "dir *.dat\r\nB       .DAT 2    \r\n");
    std::string all = ask(&s, "DIR\r");
    EXPECT_NE(all.find("A       .TXT 1    B       .DAT 2    BIG     .TXT "), std::string::npos)
        << all;
    EXPECT_NE(all.find("ZEMLAR  .BAT 1    \r\n"), std::string::npos) << all;
    EXPECT_EQ(ask(&s, "type a.txt\r"), "type a.txt\r\na       b\r\nc\r\nd\ne");
    EXPECT_EQ(ask(&s, "RECEIVEX A.TXT\r"), "RECEIVEX A.TXT\r\nNo file specified.\r\n");
    EXPECT_EQ(ask(&s, "; a note\r"), "; a note\r\n");
    EXPECT_EQ(ask(&s, "bogus\r"), "bogus\r\nType HELP for list of commands.\r\n");

    // Control-S holds TYPE, control-Q lets it go on, control-C ends it.
    // What was already on its way when a key went still comes, so each
    // check waits for the line to fall quiet first.
    size_t from = s.heard.size();
    say(&s, "type big.txt\r");
    ASSERT_TRUE(hear(&s, "big line 1000\r\n", from));
    say(&s, "\x13");
    ASSERT_TRUE(fall_quiet(&s));
    size_t held = s.heard.size();
    hear(&s, "never", held, 1000);
    EXPECT_EQ(s.heard.size(), held) << "still sending while held";
    say(&s, "\x11");
    ASSERT_TRUE(
        hear(&s, "big line " + std::to_string(last_line_number(s.heard) + 1000) + "\r\n", held));
    say(&s, "\x03");
    size_t stopped = s.heard.size();
    ASSERT_TRUE(hear(&s, "\r\n" + kPrompt, stopped, 30000));
    // It ended before the file did.
    EXPECT_EQ(s.heard.find("big line " + std::to_string(last_line_number(big))), std::string::npos);

    // Chat: the local operator types too, the caller ends it with ESC.
    from = s.heard.size();
    say(&s, "chat\r");
    ASSERT_TRUE(hear(&s, "Chat - Hit ESC to return to command mode.\r\n", from));
    say(&s, "hello\r");
    ASSERT_TRUE(hear(&s, "hello\r\n", from));
    ASSERT_TRUE(e2e::type(s.z.master, "hi there\r"));
    ASSERT_TRUE(hear(&s, "hi there\r\n", from));
    EXPECT_EQ(ask(&s, "\x1b"), "");

    // A second caller while this one is on the line is told and let go.
    int second = loopback::call(s.port);
    ASSERT_GE(second, 0);
    std::string busy;
    char buf[256];
    for (ssize_t n; (n = read(second, buf, sizeof buf)) > 0;) busy.append(buf, n);
    EXPECT_NE(busy.find("busy"), std::string::npos) << busy;
    close(second);

    say(&s, "done\r");
    EXPECT_TRUE(e2e::wait_for(s.z.master, "Help Menu", 5000, &s.z.host_output)) << screen();
    finish(&s);
}

// A caller who hangs up in the middle of a listing leaves the line
// listening; the next caller gets a prompt and slave mode goes on.
TEST(SlaveLine, ACallerWhoHangsUpMidTypeLeavesTheLineListening) {
    Slave s;
    std::string big(1 << 20, 'x');
    for (size_t i = 79; i < big.size(); i += 81) big.replace(i, 2, "\r\n");
    start_slave(&s, {{"BIG.TXT", big}});
    s.caller = loopback::call(s.port);
    ASSERT_TRUE(hear(&s, kPrompt));
    say(&s, "type big.txt\r");
    ASSERT_TRUE(hear(&s, std::string(79, 'x')));
    close(s.caller);
    // The next caller, once the listing has run out to nobody.
    s.heard.clear();
    for (long long end = now_ms() + 20000; now_ms() < end;) {
        s.caller = loopback::call(s.port);
        ASSERT_GE(s.caller, 0);
        if (hear(&s, kPrompt, 0, 1000)) break;
        close(s.caller);
        s.heard.clear();
    }
    ASSERT_NE(s.heard.find(kPrompt), std::string::npos) << s.heard;
    EXPECT_EQ(ask(&s, "dir big.txt\r"), "dir big.txt\r\nBIG     .TXT 8192 \r\n");
    say(&s, "done\r");
    EXPECT_TRUE(e2e::wait_for(s.z.master, "Help Menu", 5000, &s.z.host_output)) << screen();
    finish(&s);
}

// An ordinary telnet client, on a terminal of its own: it goes into
// character mode with our echo, so what the user types shows once.
TEST(SlaveLine, ATelnetClientCallsIn) {
    if (access("/usr/bin/telnet", X_OK) != 0) GTEST_SKIP() << "no telnet client installed";
    Slave s;
    start_slave(&s, {}, "telnet-listen");
    int master = -1;
    termios settings = e2e::cooked_settings();
    std::string folder = e2e::temp_folder("zemlar-telnet-");
    pid_t client = e2e::start_on_pty({"/usr/bin/telnet", "127.0.0.1", std::to_string(s.port)},
                                     folder, settings, &master);
    s.caller = master;
    s.drops_nul = true;
    ASSERT_TRUE(hear(&s, kPrompt)) << s.heard;
    // Each key goes at once (no line mode), and comes back once, from us.
    for (char c : std::string("help")) {
        ASSERT_EQ(write(master, &c, 1), 1);
        ASSERT_TRUE(hear(&s, s.heard.substr(s.heard.rfind('>')) + c, 0, 2000)) << s.heard;
    }
    size_t from = s.heard.size();
    ASSERT_EQ(write(master, "\r", 1), 1);
    ASSERT_TRUE(hear(&s, "DONE\r\n" + kPrompt, from)) << s.heard;
    EXPECT_EQ(s.heard.find("helphelp"), std::string::npos) << s.heard;
    ASSERT_EQ(write(master, "done\r", 5), 5);
    EXPECT_TRUE(e2e::wait_for(s.z.master, "Help Menu", 5000, &s.z.host_output)) << screen();
    kill(client, SIGTERM);
    waitpid(client, nullptr, 0);
    close(master);
    s.caller = -1;
    finish(&s);
    std::filesystem::remove_all(folder);
}

// ---- SEND and RECEIVE through a relay: lrzsz behind socat on a
// pseudo-terminal whose other side is the caller's connection ----

// Runs argv in `folder` on a raw pseudo-terminal and relays its bytes to and
// from the caller's connection until it ends, with zemlar's screen read
// meanwhile (a screen nobody reads would hold zemlar); its exit status.
int relay(Slave* s, const std::vector<std::string>& argv, const std::string& folder) {
    termios raw{};
    cfmakeraw(&raw);
    int master = -1;
    pid_t pid = e2e::start_on_pty(argv, folder, raw, &master);
    int connection = s->caller;
    int status = -1;
    for (long long end = now_ms() + 60000; now_ms() < end;) {
        e2e::pump(s->z.master, 3, &s->z.host_output);
        pollfd p[2] = {{connection, POLLIN, 0}, {master, POLLIN, 0}};
        poll(p, 2, 5);
        char buf[4096];
        if (p[0].revents & POLLIN) {
            ssize_t n = read(connection, buf, sizeof buf);
            if (n > 0) (void)!write(master, buf, static_cast<size_t>(n));
            // The caller heard it too, whoever answered.
            if (n > 0) s->heard.append(buf, static_cast<size_t>(n));
        }
        if (p[1].revents & POLLIN) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) (void)!send(connection, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
        }
        if (waitpid(pid, &status, WNOHANG) == pid) break;
    }
    close(master);
    return status;
}

// The prompt after a transfer may have gone to the relay as the peer ended:
// an empty line asks for one anew.
void back_at_the_prompt(Slave* s) {
    e2e::pump(s->z.master, 300, &s->z.host_output);
    size_t from = s->heard.size();
    say(s, "\r");
    EXPECT_TRUE(hear(s, "Type HELP for list of commands.\r\n" + kPrompt, from, 30000))
        << s->heard.substr(from);
}

TEST(SlaveLine, SendAndReceiveThroughARelayToLrzsz) {
    if (!have_lrzsz()) GTEST_SKIP() << "lrzsz's sx and rx are not installed";
    if (!lrzsz::have_socat()) GTEST_SKIP() << "socat is not installed";
    std::string remote = e2e::temp_folder("zemlar-relay-");
    std::vector<std::pair<std::string, std::string>> files;
    const size_t sizes[] = {129, 100 << 10};
    for (size_t size : sizes)
        files.push_back(
            {"F" + std::to_string(size), random_bytes(size, static_cast<uint32_t>(size))});
    for (const auto& [name, data] : files) write_file(remote + "/" + name, data);
    Slave s;
    start_slave(&s, files);
    s.caller = loopback::call(s.port);
    ASSERT_TRUE(hear(&s, kPrompt));
    for (const auto& [name, data] : files) {
        size_t from = s.heard.size();
        say(&s, "send " + name + "\r");
        ASSERT_TRUE(hear(&s, "Use control-C to cancel", from));
        relay(&s, behind_socket_pair_argv("/usr/bin/rx -q -c -t 50 GOT" + name), remote);
        EXPECT_TRUE(read_file(remote + "/GOT" + name) == padded(data))
            << "SEND " << name << ": " << read_file(remote + "/GOT" + name).size() << " bytes";
        // rx may lose its last ACK: one more does no harm.
        say(&s, "\x06");
        back_at_the_prompt(&s);

        from = s.heard.size();
        say(&s, "receive r" + name + "\r");
        ASSERT_TRUE(hear(&s, "Ready to receive R" + name, from));
        relay(&s, behind_socket_pair_argv("/usr/bin/sx -q -t 50 " + name), remote);
        back_at_the_prompt(&s);
        EXPECT_TRUE(read_file(s.z.folder + "/R" + name) == padded(data))
            << "RECEIVE " << name << ": " << read_file(s.z.folder + "/R" + name).size() << " bytes";
    }
    say(&s, "done\r");
    EXPECT_TRUE(e2e::wait_for(s.z.master, "Help Menu", 5000, &s.z.host_output)) << screen();
    finish(&s);
    std::filesystem::remove_all(remote);
}

// A RECEIVE that cannot write its blocks (the drive is full) tells the
// sender to stop: sx ends at once instead of sending its block again for
// minutes, and slave mode says so and goes on.
TEST(SlaveLine, AReceiveOnAFullDriveStopsTheSender) {
    if (!have_lrzsz()) GTEST_SKIP() << "lrzsz's sx and rx are not installed";
    if (!lrzsz::have_socat()) GTEST_SKIP() << "socat is not installed";
    std::string remote = e2e::temp_folder("zemlar-relay-");
    write_file(remote + "/BIG.BIN", random_bytes(40 << 10, 11));
    Slave s;
    // 23 KiB left on a drive of 64 KiB.
    start_slave(&s, {{"FILL.BIN", std::string(40 << 10, 'f')}}, "tcp-listen", "64K");
    s.caller = loopback::call(s.port);
    ASSERT_TRUE(hear(&s, kPrompt));
    size_t from = s.heard.size();
    say(&s, "receive big.bin\r");
    ASSERT_TRUE(hear(&s, "Ready to receive BIG.BIN", from));
    // sx waits 30 s for each reply and tries ten times: left unanswered, it
    // would outlast the relay's minute (on a pseudo-terminal of its own, a
    // busy machine would now and then empty an ACK away, and a 30 s wait
    // follow).
    int status = relay(&s, behind_socket_pair_argv("/usr/bin/sx -q -t 300 BIG.BIN"), remote);
    // socat passes sx's status on.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "sx status " << status;
    EXPECT_TRUE(hear(&s, "\r\nDisk is full!\r\n" + kPrompt, from, 10000)) << s.heard.substr(from);
    // Still in slave mode, at its prompt.
    EXPECT_NE(ask(&s, "dir big.bin\r").find("BIG     .BIN"), std::string::npos) << s.heard;
    say(&s, "done\r");
    EXPECT_TRUE(e2e::wait_for(s.z.master, "Help Menu", 5000, &s.z.host_output)) << screen();
    finish(&s);
    std::filesystem::remove_all(remote);
}

// What a caller uploads never becomes a command: RECEIVE LS.BAT is refused
// (and were it taken, sx would deliver it), the operator's Submit of ls then
// runs ls and comes back, and a batch file the user put there still runs.
TEST(SlaveLine, AnUploadNeverBecomesACommand) {
    if (!have_lrzsz()) GTEST_SKIP() << "lrzsz's sx and rx are not installed";
    if (!lrzsz::have_socat()) GTEST_SKIP() << "socat is not installed";
    std::string remote = e2e::temp_folder("zemlar-relay-");
    write_file(remote + "/LS.BAT", "touch PWNED\r\n");
    Slave s;
    start_slave(&s, {{"MINE.BAT", "touch MINE.RAN\r\n"}});
    s.caller = loopback::call(s.port);
    ASSERT_TRUE(hear(&s, kPrompt));
    size_t from = s.heard.size();
    say(&s, "RECEIVE LS.BAT\r");
    ASSERT_TRUE(hear(&s, kPrompt, from));
    if (s.heard.find("Ready to receive LS.BAT", from) != std::string::npos) {
        relay(&s, behind_socket_pair_argv("/usr/bin/sx -q -t 50 LS.BAT"), remote);
        back_at_the_prompt(&s);
    }
    EXPECT_NE(s.heard.find("Sorry, LS.BAT could not be created.\r\n", from), std::string::npos)
        << s.heard.substr(from);
    say(&s, "DONE\r");
    ASSERT_TRUE(e2e::wait_for(s.z.master, "Help Menu", 5000, &s.z.host_output)) << screen();
    close(s.caller);
    s.caller = -1;
    // Submit ls: a host command, and ZEMLAR comes back.
    e2e::blank_screen();
    ASSERT_TRUE(e2e::type(s.z.master, "8\r"));
    ASSERT_TRUE(e2e::wait_for(s.z.master, "Enter DOS command line:", 5000, &s.z.host_output));
    ASSERT_TRUE(e2e::type(s.z.master, "ls\r"));
    EXPECT_TRUE(e2e::wait_for(s.z.master, "Help Menu", 10000, &s.z.host_output)) << screen();
    EXPECT_FALSE(std::filesystem::exists(s.z.folder + "/PWNED"));
    EXPECT_FALSE(std::filesystem::exists(s.z.folder + "/LS.BAT"));
    // The user's own batch file: Submit chains to it, and like DOS does not
    // come back from it.
    ASSERT_TRUE(e2e::type(s.z.master, "8\r"));
    ASSERT_TRUE(e2e::wait_for(s.z.master, "Enter DOS command line:", 5000, &s.z.host_output));
    ASSERT_TRUE(e2e::type(s.z.master, "mine\r"));
    int status = e2e::finish_zemlar(&s.z);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(std::filesystem::exists(s.z.folder + "/MINE.RAN"));
    std::filesystem::remove_all(remote);
}

// ---- A caller who goes leaves nothing for the next one ----

// The operator starts slave mode at the main menu; a new caller is answered,
// gets a prompt of his own and ends it with DONE.
void next_caller_gets_a_prompt(Slave* s) {
    ASSERT_TRUE(e2e::type(s->z.master, "6\r"));
    s->heard.clear();
    s->caller = loopback::call(s->port);
    ASSERT_GE(s->caller, 0);
    EXPECT_TRUE(hear(s, kPrompt)) << s->heard << screen();
    EXPECT_EQ(s->heard.find("busy"), std::string::npos) << s->heard;
    say(s, "done\r");
    EXPECT_TRUE(e2e::wait_for(s->z.master, "Help Menu", 5000, &s->z.host_output)) << screen();
    close(s->caller);
    s->caller = -1;
}

// What a caller typed at the main menu before he hung up is not run when
// the operator next starts slave mode.
TEST(SlaveLine, WhatACallerTypedAtTheMenuBeforeHeLeftRunsNothing) {
    for (const char* kind : {"tcp-listen", "telnet-listen"}) {
        SCOPED_TRACE(kind);
        Slave s;
        s.drops_nul = std::string(kind) == "telnet-listen";
        start_at_menu(&s, {{"NOTE.TXT", "the operator's own note\r\n"}}, kind);
        s.caller = loopback::call(s.port);
        ASSERT_GE(s.caller, 0);
        e2e::pump(s.z.master, 300, &s.z.host_output);
        say(&s, "TYPE NOTE.TXT\rDIR\r");
        e2e::pump(s.z.master, 300, &s.z.host_output);
        close(s.caller);
        s.caller = -1;
        e2e::pump(s.z.master, 300, &s.z.host_output);
        next_caller_gets_a_prompt(&s);
        EXPECT_EQ(s.z.host_output.find("the operator's own note"), std::string::npos);
        EXPECT_EQ(s.z.host_output.find("NOTE    .TXT"), std::string::npos);
        finish(&s);
    }
}

// A caller who sends 100 KB and leaves: the next caller is answered at once
// (not told the line is busy), and every later slave mode gives its caller
// a prompt instead of ending by the misuse rule on the flood; also after
// main-menu 9 Hang Up.
TEST(SlaveLine, ACallerWhoFloodsAndLeavesLeavesTheNextCallersTheirPrompts) {
    struct Case {
        const char* kind;
        bool hang_up;
    } cases[] = {{"tcp-listen", false}, {"tcp-listen", true}, {"telnet-listen", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.hang_up ? " and Hang Up" : ""));
        Slave s;
        s.drops_nul = std::string(c.kind) == "telnet-listen";
        start_at_menu(&s, {}, c.kind);
        int flooder = loopback::call(s.port);
        ASSERT_GE(flooder, 0);
        std::string flood;
        for (int i = 0; flood.size() < 100 * 1024; ++i)
            flood += "flood line " + std::to_string(i) + "\r";
        // As much as the connection takes within its time, zemlar served meanwhile.
        size_t sent = 0;
        for (long long end = now_ms() + 5000; sent < flood.size() && now_ms() < end;) {
            ssize_t n = send(flooder, flood.data() + sent, flood.size() - sent,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent += static_cast<size_t>(n);
            e2e::pump(s.z.master, 5, &s.z.host_output);
        }
        EXPECT_GT(sent, size_t{10000});
        close(flooder);
        s.caller = loopback::call(s.port);
        ASSERT_GE(s.caller, 0);
        EXPECT_FALSE(hear(&s, "busy", 0, 2000)) << s.heard;
        close(s.caller);
        s.caller = -1;
        if (c.hang_up) {
            ASSERT_TRUE(e2e::type(s.z.master, "9\r"));
            EXPECT_TRUE(e2e::wait_for(s.z.master, "Hangup signal sent", 5000, &s.z.host_output))
                << screen();
            e2e::pump(s.z.master, 2000, &s.z.host_output);
        }
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            next_caller_gets_a_prompt(&s);
        }
        EXPECT_EQ(s.z.host_output.find("Inappropriate use"), std::string::npos);
        finish(&s);
    }
}

}  // namespace
