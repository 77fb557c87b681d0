// Pseudo-terminal lines against a real shell.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/lines.h"
#include "tests/support/monotonic.h"

namespace {

using namespace platform;

using monotonic::now_ms;

// Pumps the line once and appends what it hands over; the count taken.
size_t take_waiting(LinePort port, std::string* got) {
    line_pump(port);
    uint8_t byte, errors;
    size_t taken = 0;
    while (line_receive(port, &byte, &errors)) {
        got->push_back(static_cast<char>(byte));
        ++taken;
    }
    return taken;
}

// Reads from the line until `want` shows up or the real-time bound passes.
std::string collect(LinePort port, const std::string& want, std::string got = "") {
    long long deadline = now_ms() + 5000;
    while (got.find(want) == std::string::npos && now_ms() < deadline) {
        // Nothing yet: wait as the machine does (its poll of every line).
        if (take_waiting(port, &got) == 0) idle_wait();
    }
    return got;
}

// Pumps until the carrier is gone or the bound passes.
bool carrier_drops(LinePort port) {
    long long deadline = now_ms() + 5000;
    while (now_ms() < deadline) {
        line_pump(port);
        uint8_t byte, errors;
        while (line_receive(port, &byte, &errors)) {
        }
        if (!line_modem(port).dcd) return true;
        idle_wait();
    }
    return false;
}

void send(LinePort port, const std::string& text) {
    for (char c : text) ASSERT_TRUE(line_send(port, static_cast<uint8_t>(c)));
}

class LinePty : public ::testing::Test {
  protected:
    void TearDown() override { lines_close_all(); }
};

TEST_F(LinePty, BytesMoveBothWaysAndTheChildsEndDropsCarrier) {
    std::string error;
    ASSERT_TRUE(line_open(LinePort::a, "exec:printf hello; read x; echo got:$x", &error)) << error;
    EXPECT_TRUE(line_modem(LinePort::a).dcd);
    EXPECT_TRUE(line_modem(LinePort::a).dsr);
    std::string got = collect(LinePort::a, "hello");
    EXPECT_NE(got.find("hello"), std::string::npos) << got;
    send(LinePort::a, "abc\r");
    got = collect(LinePort::a, "got:abc", got);
    EXPECT_NE(got.find("got:abc"), std::string::npos) << got;
    EXPECT_TRUE(carrier_drops(LinePort::a));
    // The child is reaped by a later periodic check, as the board pumps. The
    // board applies the chip's outputs at once; until then every question
    // asks for a pump and no periodic check comes due.
    LineOutputs outputs;
    outputs.dtr = outputs.rts = true;
    line_apply(LinePort::a, outputs);
    for (long long deadline = now_ms() + 5000;
         line_child(LinePort::a) != -1 && now_ms() < deadline;) {
        if (line_work(LinePort::a, true) == LineWork::pump) line_pump(LinePort::a);
        poll(nullptr, 0, 1);
    }
    EXPECT_EQ(line_child(LinePort::a), -1);
    // A dead line swallows what is sent and never gets carrier back.
    EXPECT_TRUE(line_send(LinePort::a, 'x'));
    line_pump(LinePort::a);
    EXPECT_FALSE(line_modem(LinePort::a).dcd);
}

// Whether the process has ended and waits to be reaped.
bool zombie(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t paren = text.rfind(')');
    return paren != std::string::npos && text.size() > paren + 2 && text[paren + 2] == 'Z';
}

TEST_F(LinePty, AChildsEndCutsALongIdleSleepThoughItsTerminalStaysOpen) {
    // The shell ends once told; the sleep it leaves behind keeps the terminal
    // open, so no hang-up tells of the end.
    std::string error;
    ASSERT_TRUE(line_open(LinePort::a, "exec:sleep 30 & read -r go; exit 0", &error)) << error;
    LineOutputs outputs;
    outputs.dtr = outputs.rts = true;
    line_apply(LinePort::a, outputs);
    line_pump(LinePort::a);
    int child = line_child(LinePort::a);
    ASSERT_GT(child, 0);
    // Told only now: a shell that ended before the first pump was reaped by
    // it, and there was no end left to wait for.
    ASSERT_TRUE(line_send(LinePort::a, '\n'));
    line_pump(LinePort::a);
    // A loaded machine may take seconds to start and end the shell.
    for (long long deadline = now_ms() + 30000; !zombie(child) && now_ms() < deadline;)
        poll(nullptr, 0, 5);
    ASSERT_TRUE(zombie(child));
    EXPECT_TRUE(line_modem(LinePort::a).dcd) << "nothing looked yet";
    clock_use_virtual(0, DosDate{2024, 1, 1, 1});
    note_activity();
    idle_quiet_until(kQuietAnyTime);
    idle_wait();
    EXPECT_EQ(clock_hundredths(), 1u) << "the sleep ends in the next hundredth";
    EXPECT_FALSE(line_modem(LinePort::a).dcd);
    EXPECT_EQ(line_work(LinePort::a, true), LineWork::pump) << "the chip is told at once";
    clock_use_real();
}

TEST_F(LinePty, ChildSeesTermH19AndAn80By24Window) {
    std::string error;
    ASSERT_TRUE(line_open(LinePort::b, "exec:echo \"[$TERM]\"; stty size", &error)) << error;
    std::string got = collect(LinePort::b, "24 80");
    EXPECT_NE(got.find("[h19]"), std::string::npos) << got;
    EXPECT_NE(got.find("24 80"), std::string::npos) << got;
}

TEST_F(LinePty, CommandMaySetItsOwnTerm) {
    std::string error;
    ASSERT_TRUE(line_open(LinePort::b, "exec:TERM=vt52; echo \"[$TERM]\"", &error)) << error;
    std::string got = collect(LinePort::b, "]");
    EXPECT_NE(got.find("[vt52]"), std::string::npos) << got;
}

TEST_F(LinePty, LargeOutputArrivesWholeAndInOrder) {
    std::string error;
    ASSERT_TRUE(line_open(LinePort::a, "exec:seq 1 20000; echo END", &error)) << error;
    std::string got = collect(LinePort::a, "END");
    ASSERT_NE(got.find("END"), std::string::npos);
    std::string expect;
    for (int i = 1; i <= 20000; ++i) expect += std::to_string(i) + "\r\n";
    EXPECT_EQ(got.substr(0, expect.size()), expect);
}

// Takes what the line hands over for a while; the count of bytes taken.
size_t drain_for_ms(LinePort port, int ms, std::string* got) {
    long long deadline = now_ms() + ms;
    size_t taken = 0;
    while (now_ms() < deadline) {
        taken += take_waiting(port, got);
        idle_wait();
    }
    return taken;
}

std::string numbers_then_end(int count) {
    std::string expect;
    for (int i = 1; i <= count; ++i) expect += std::to_string(i) + "\r\n";
    return expect + "END\r\n";
}

TEST_F(LinePty, XoffHoldsTheChildAndWhatWasReadAheadUntilXon) {
    std::string error;
    ASSERT_TRUE(line_open(LinePort::a, "exec:seq 1 30000; echo END", &error)) << error;
    std::string got = collect(LinePort::a, "\n100\r\n");
    send(LinePort::a, "\x13");
    // Held: nothing more comes, though the child had much more to say.
    EXPECT_EQ(drain_for_ms(LinePort::a, 300, &got), 0u);
    send(LinePort::a, "\x11");
    got = collect(LinePort::a, "END\r\n", got);
    std::string expect = numbers_then_end(30000);
    ASSERT_EQ(got.size(), expect.size());
    EXPECT_TRUE(got == expect);
}

TEST_F(LinePty, StopAndStartWhileTheChildWritesLoseNothing) {
    // The terminal makes "\r\n" of each "\n"; a stop character that reaches
    // it as it does so can cost that pair, unless the machine holds the line.
    std::string error;
    ASSERT_TRUE(line_open(LinePort::a, "exec:seq 1 200000; echo END", &error)) << error;
    std::string got;
    for (long long deadline = now_ms() + 20000;
         got.find("END\r\n") == std::string::npos && now_ms() < deadline;) {
        if (take_waiting(LinePort::a, &got) == 0) {
            idle_wait();
            continue;
        }
        // A short stop after each batch, while the child is writing again.
        send(LinePort::a, "\x13");
        poll(nullptr, 0, 1);
        send(LinePort::a, "\x11");
    }
    std::string expect = numbers_then_end(200000);
    ASSERT_EQ(got.size(), expect.size());
    EXPECT_TRUE(got == expect);
}

TEST_F(LinePty, AnyByteRestartsATerminalWithIxanyAndReachesTheChild) {
    std::string error;
    ASSERT_TRUE(
        line_open(LinePort::a, "exec:stty ixany -echo; echo GO; read x; echo got:$x", &error))
        << error;
    std::string got = collect(LinePort::a, "GO\r\n");
    send(LinePort::a, "\x13");
    send(LinePort::a, "a\r");
    got = collect(LinePort::a, "got:a", got);
    EXPECT_NE(got.find("got:a\r\n"), std::string::npos) << got;
}

TEST_F(LinePty, AChildWithoutXonXoffIsNotHeld) {
    std::string error;
    ASSERT_TRUE(
        line_open(LinePort::a, "exec:stty -ixon -echo; echo GO; seq 1 30000; echo END", &error))
        << error;
    std::string got = collect(LinePort::a, "GO\r\n");
    send(LinePort::a, "\x13");
    got = collect(LinePort::a, "END\r\n", got);
    EXPECT_EQ(got.substr(got.find("GO\r\n") + 4), numbers_then_end(30000));
}

TEST_F(LinePty, ClosingTheLineEndsTheChild) {
    std::string error;
    ASSERT_TRUE(line_open(LinePort::a, "exec:sleep 30", &error)) << error;
    int child = line_child(LinePort::a);
    ASSERT_GT(child, 0);
    line_close(LinePort::a);
    EXPECT_EQ(line_child(LinePort::a), -1);
    EXPECT_NE(kill(child, 0), 0);  // gone and reaped
    EXPECT_FALSE(line_modem(LinePort::a).dcd);
}

TEST_F(LinePty, LoginShellRunsWhenNoCommandIsGiven) {
    std::string error;
    setenv("SHELL", "/bin/sh", 1);
    ASSERT_TRUE(line_open(LinePort::b, "pty", &error)) << error;
    send(LinePort::b, "echo $((6*7))\r");
    std::string got = collect(LinePort::b, "42");
    EXPECT_NE(got.find("42"), std::string::npos) << got;
}

TEST_F(LinePty, MissingShellIsReportedAndThePortStaysUnconnected) {
    setenv("SHELL", "/nonexistent/shell", 1);
    lines_reset_configuration();
    std::string report;
    EXPECT_TRUE(lines_open_all(&report));  // the default line: zemlar goes on
    setenv("SHELL", "/bin/sh", 1);
    EXPECT_NE(report.find("port B"), std::string::npos) << report;
    EXPECT_NE(report.find("/nonexistent/shell"), std::string::npos) << report;
    EXPECT_NE(report.find("the port stays unconnected"), std::string::npos) << report;
    // Reported once, on one line; port A (none) is fine.
    EXPECT_EQ(report.find('\n'), report.size() - 1) << report;
    EXPECT_EQ(line_fd(LinePort::b), -1);
    EXPECT_FALSE(line_modem(LinePort::b).dcd);
    EXPECT_TRUE(line_send(LinePort::b, 'x'));
}

// The login shell on a line of its own: a script in place of the shell shows
// what it was started with, in a home and an environment the test sets.
class LoginShell : public LinePty {
  protected:
    void SetUp() override {
        for (const char* name : {"HOME", "SHELL", "INPUTRC", "LANG", "LC_ALL", "LC_CTYPE"}) {
            const char* value = getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        char pattern[] = "/tmp/zemlar-login-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        std::string shell = home_ + "/shell";
        std::ofstream(shell) << "#!/bin/sh\n"
                                "echo \"[$TERM][$LANG][$LC_ALL][$LC_CTYPE]\"\n"
                                "echo \"file=$INPUTRC\"\n"
                                "cat \"$INPUTRC\"\n"
                                "echo END\n"
                                "sleep 30\n";
        std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
        setenv("HOME", home_.c_str(), 1);
        setenv("SHELL", shell.c_str(), 1);
        setenv("LANG", "C.UTF-8", 1);
        setenv("LC_CTYPE", "C.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("INPUTRC");
    }
    void TearDown() override {
        LinePty::TearDown();
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::filesystem::remove_all(home_);
    }
    // Opens the line and reads what the shell shows; the settings file's path
    // in *file.
    std::string start(const std::string& line, std::string* file) {
        std::string error;
        EXPECT_TRUE(line_open(LinePort::b, line, &error)) << error;
        std::string got = collect(LinePort::b, "END");
        size_t at = got.find("file=");
        if (at != std::string::npos) *file = got.substr(at + 5, got.find('\r', at) - at - 5);
        return got;
    }
    std::string home_;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(LoginShell, GetsTheCLocaleAndReadlineWithoutBracketedPaste) {
    std::ofstream(home_ + "/.inputrc") << "set bell-style visible\n";
    std::string file;
    std::string got = start("pty", &file);
    EXPECT_NE(got.find("[h19][C][C][]"), std::string::npos) << got;
    // The user's own file first, so that ours has the last word.
    EXPECT_NE(got.find("$include ~/.inputrc\r\nset enable-bracketed-paste off\r\nEND"),
              std::string::npos)
        << got;
    ASSERT_FALSE(file.empty()) << got;
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // Gone with the line.
    line_close(LinePort::b);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(LoginShell, IncludesTheFileReadlineWouldHaveRead) {
    struct Case {
        const char* inputrc;  // INPUTRC, or nullptr
        bool home_file;       // ~/.inputrc exists
        std::string include;  // the line expected, empty for none
    };
    std::string system_file = access("/etc/inputrc", R_OK) == 0 ? "$include /etc/inputrc\r\n" : "";
    const Case cases[] = {
        {"/somewhere/my.inputrc", true, "$include /somewhere/my.inputrc\r\n"},
        {nullptr, true, "$include ~/.inputrc\r\n"},
        {nullptr, false, system_file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.include);
        if (c.inputrc)
            setenv("INPUTRC", c.inputrc, 1);
        else
            unsetenv("INPUTRC");
        std::filesystem::remove(home_ + "/.inputrc");
        if (c.home_file) std::ofstream(home_ + "/.inputrc") << "\n";
        std::string file;
        std::string got = start("pty", &file);
        EXPECT_NE(
            got.find("file=" + file + "\r\n" + c.include + "set enable-bracketed-paste off\r\nEND"),
            std::string::npos)
            << got;
        line_close(LinePort::b);
    }
}

TEST_F(LoginShell, CommandsKeepTheUsersLocaleAndReadline) {
    setenv("INPUTRC", "/somewhere/my.inputrc", 1);
    std::string error;
    ASSERT_TRUE(line_open(LinePort::b, "exec:echo \"[$TERM][$LANG][$LC_CTYPE][$INPUTRC]\"", &error))
        << error;
    std::string got = collect(LinePort::b, "]\r\n");
    EXPECT_NE(got.find("[h19][C.UTF-8][C.UTF-8][/somewhere/my.inputrc]"), std::string::npos) << got;
}

}  // namespace

namespace {

using namespace platform;

// What the test says the program's display stands for.
const char* display_type = "dumb";

LineOutputs with_dtr(bool dtr) {
    LineOutputs outputs;
    outputs.dtr = dtr;
    outputs.rts = dtr;
    return outputs;
}

// The program brings its port up, as port_program does.
void program_port(LinePort port) {
    line_apply(port, with_dtr(true));
    line_reprogrammed(port);
}

class DisplayShell : public LoginShell {
  protected:
    void SetUp() override {
        LoginShell::SetUp();
        display_type = "dumb";
        lines_set_terminal_type([] { return display_type; });
    }
    void TearDown() override {
        lines_set_terminal_type(nullptr);
        LoginShell::TearDown();
    }
};

// The login shell starts once the program has programmed the port, with the
// terminal type of the program's display; one that runs is left alone by a
// hang-up; one that ended starts again when DTR rises, with the type of
// that moment. A dumb terminal's shell also learns the H19's cursor keys.
TEST_F(DisplayShell, TakesTheTerminalTypeOfTheDisplayAsItStarts) {
    std::string error;
    ASSERT_TRUE(line_open(LinePort::b, "pty", &error)) << error;
    line_pump(LinePort::b);
    EXPECT_EQ(line_child(LinePort::b), -1);
    EXPECT_FALSE(line_modem(LinePort::b).dcd);
    program_port(LinePort::b);
    std::string got = collect(LinePort::b, "END");
    EXPECT_NE(got.find("[dumb][C][C][]"), std::string::npos) << got;
    for (const char* binding :
         {"\"\\eA\": previous-history", "\"\\eB\": next-history", "\"\\eC\": forward-char",
          "\"\\eD\": backward-char", "\"\\eH\": beginning-of-line"})
        EXPECT_NE(got.find(binding), std::string::npos) << binding << "\n" << got;
    EXPECT_TRUE(line_modem(LinePort::b).dcd);

    int first = line_child(LinePort::b);
    ASSERT_GT(first, 0);
    display_type = "h19";
    line_apply(LinePort::b, with_dtr(false));
    program_port(LinePort::b);
    line_pump(LinePort::b);
    EXPECT_EQ(line_child(LinePort::b), first);

    ASSERT_EQ(kill(first, SIGTERM), 0);
    ASSERT_TRUE(carrier_drops(LinePort::b));
    line_apply(LinePort::b, with_dtr(false));
    line_apply(LinePort::b, with_dtr(true));
    got = collect(LinePort::b, "END");
    EXPECT_NE(got.find("[h19][C][C][]"), std::string::npos) << got;
    EXPECT_EQ(got.find("previous-history"), std::string::npos) << got;
    EXPECT_NE(line_child(LinePort::b), first);
    EXPECT_TRUE(line_modem(LinePort::b).dcd);
}

// A shell that cannot run is told when the line opens, before the screen is
// taken, though it would start only later.
TEST_F(DisplayShell, AShellThatCannotRunIsToldAtOnce) {
    setenv("SHELL", (home_ + "/missing").c_str(), 1);
    std::string error;
    EXPECT_FALSE(line_open(LinePort::b, "pty", &error));
    EXPECT_NE(error.find(home_ + "/missing"), std::string::npos) << error;
}

}  // namespace
