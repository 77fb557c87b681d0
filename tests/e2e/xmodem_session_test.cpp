// Block transfers through the built zemlar, as a user does them: name the file
// in the Set Save or Set Send menu, turn block transfer on, go to terminal
// mode, start lrzsz's sx or rx at the remote shell's prompt and press SAVE or
// SEND. The shell starts them behind socat's socket pair, which they cannot
// empty as they empty a terminal's input (tests/support/lrzsz.h). The
// received file is judged, not rx's last ACK; the peers get explicit
// time-outs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "tests/e2e/files.h"
#include "tests/e2e/pty_session.h"

namespace {

using e2e::have_lrzsz;
using e2e::padded;
using e2e::random_bytes;
using e2e::read_file;
using e2e::write_file;
using lrzsz::behind_socket_pair;

using Clock = std::chrono::steady_clock;

constexpr const char kSaveKey[] = "\033W";  // f5 as the H19 keyboard sends it
constexpr const char kSendKey[] =
    "\x1d"
    "3";  // Ctrl-] 3, f3 for keyboards without it
constexpr const char kPrompt[] = "remote$ ";

// zemlar on a pty, its A: drive one temporary folder and the remote shell on
// port B working in another; zemlar's H19 output feeds this process's console
// model, which is the screen the tests read.
struct Session {
    pid_t pid = -1;
    int master = -1;
    std::string drive;   // A:
    std::string remote;  // the remote shell's folder
};

Session start() {
    Session s;
    e2e::blank_screen();
    s.drive = e2e::temp_folder("zemlar-xm-a-");
    s.remote = e2e::temp_folder("zemlar-xm-r-");
    std::string line = "exec:cd " + s.remote + " && PS1='" + kPrompt + "' exec /bin/sh -i";
    termios settings{};
    cfmakeraw(&settings);
    s.pid = e2e::start_on_pty({e2e::zemlar_binary(), "--console", "h19", "--port-b", line}, s.drive,
                              settings, &s.master);
    return s;
}

void stop(Session& s) {
    if (s.pid > 0) {
        kill(s.pid, SIGTERM);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 200 && !ended; ++i) {
            ended = waitpid(s.pid, &status, WNOHANG) == s.pid;
            if (!ended) usleep(10000);
        }
        if (!ended) {
            kill(s.pid, SIGKILL);
            waitpid(s.pid, &status, 0);
        }
        s.pid = -1;
    }
    if (s.master >= 0) close(s.master);
    s.master = -1;
    std::error_code ignored;
    std::filesystem::remove_all(s.drive, ignored);
    std::filesystem::remove_all(s.remote, ignored);
}

using e2e::screen;
using e2e::screen_has;

void pump(Session& s, int milliseconds) {
    e2e::pump(s.master, milliseconds);
}

int wait_for_any(Session& s, const std::vector<std::string>& texts, int milliseconds = 5000) {
    return e2e::wait_for_any(s.master, texts, milliseconds);
}

bool wait_for(Session& s, const std::string& text, int milliseconds = 5000) {
    return e2e::wait_for(s.master, text, milliseconds);
}

void type(Session& s, const std::string& keys) {
    ASSERT_TRUE(e2e::type(s.master, keys));
}

// One form edit: the item's number, then its answer.
void edit_item(Session& s, int item, const std::string& answer) {
    type(s, std::to_string(item) + "\r");
    pump(s, 150);
    type(s, answer + "\r");
    pump(s, 150);
}

// From the main menu: open the menu, name the file, turn block transfer on
// and go to terminal mode, where the remote's prompt shows.
void set_up_transfer(Session& s, const char* menu_key, const char* title, const std::string& name) {
    ASSERT_TRUE(wait_for(s, "Help Menu")) << screen();
    type(s, std::string(menu_key) + "\r");
    ASSERT_TRUE(wait_for(s, title)) << screen();
    edit_item(s, 1, name);
    edit_item(s, 2, "Y");
    pump(s, 200);
    // The form now shows the name and Yes on its first two items.
    EXPECT_NE(platform::console_row_text(5).find(name), std::string::npos) << screen();
    EXPECT_EQ(platform::console_row_text(6).substr(54, 3), "Yes") << screen();
    type(s, "T\r");
    ASSERT_TRUE(wait_for(s, kPrompt)) << screen();
}

// Types a command at the remote prompt and waits for its echo, so that the
// peer is starting when the transfer key is pressed.
void run_remote(Session& s, const std::string& command) {
    type(s, command + "\r");
    ASSERT_TRUE(wait_for(s, kPrompt + command)) << screen();
    pump(s, 300);
}

// The shell's prompts on the screen.
int prompts_on_screen() {
    int count = 0;
    for (int r = 0; r < platform::ConsoleScreen::kRows; ++r) {
        std::string row = platform::console_row_text(r);
        for (size_t at = row.find(kPrompt); at != std::string::npos; at = row.find(kPrompt, at + 1))
            ++count;
    }
    return count;
}

// Waits, once a transfer has ended, for one prompt more than the screen had
// when the peer was started: socat reads the line until it has ended itself,
// after the peer, and the shell prompts only then, so what is typed next
// reaches the shell.
bool wait_for_shell(Session& s, int prompts_before, int milliseconds = 10000) {
    auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (prompts_on_screen() <= prompts_before) {
        if (Clock::now() >= end) return false;
        pump(s, 20);
    }
    return true;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class XmodemSession : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have_lrzsz())
            GTEST_SKIP() << "lrzsz's sx and rx (/usr/bin/sx, /usr/bin/rx) are not installed";
        if (!lrzsz::have_socat()) GTEST_SKIP() << "socat is not installed";
        s = start();
    }
    void TearDown() override { stop(s); }
    Session s;
};

class XmodemReceive : public XmodemSession, public ::testing::WithParamInterface<size_t> {};

TEST_P(XmodemReceive, SaveKeyReceivesWhatSxSends) {
    size_t size = GetParam();
    std::string file = random_bytes(size, static_cast<uint32_t>(size + 3));
    write_file(s.remote + "/FILE", file);
    set_up_transfer(s, "4", "Set Save Menu", "SAVE.DAT");
    run_remote(s, behind_socket_pair("sx -q -t 100 FILE"));
    int prompts = prompts_on_screen();
    auto began = Clock::now();
    type(s, kSaveKey);
    ASSERT_TRUE(wait_for(s, "Block Structured File Receive")) << screen();
    ASSERT_EQ(wait_for_any(s, {"File received succesfully."}, 25000), 0) << screen();
    if (size > 2000) std::cerr << size << " bytes received in " << seconds_since(began) << " s\n";
    EXPECT_EQ(read_file(s.drive + "/SAVE.DAT"), padded(file));
    // Back in terminal mode, the line still talks to the shell.
    type(s, "\033");
    ASSERT_TRUE(wait_for_shell(s, prompts)) << screen();
    type(s, "echo done-$((20+22))\r");
    EXPECT_TRUE(wait_for(s, "done-42")) << screen();
}

// The save file is closed once a file has arrived, so SAVE pressed again opens
// the Set Save menu at its name; the next file goes to the new name.
TEST_F(XmodemSession, SaveAgainAsksForTheNextFileName) {
    std::string first = random_bytes(300, 1);
    std::string second = random_bytes(5000, 2);
    write_file(s.remote + "/ONE", first);
    write_file(s.remote + "/TWO", second);
    set_up_transfer(s, "4", "Set Save Menu", "FIRST.DAT");
    run_remote(s, behind_socket_pair("sx -q -t 100 ONE"));
    int prompts = prompts_on_screen();
    type(s, kSaveKey);
    ASSERT_EQ(wait_for_any(s, {"File received succesfully."}, 25000), 0) << screen();
    type(s, "\033");
    ASSERT_TRUE(wait_for_shell(s, prompts)) << screen();
    pump(s, 300);
    type(s,
         "\x1d"
         "5");  // Ctrl-] 5: SAVE from a keyboard without f5
    ASSERT_TRUE(wait_for(s, "Set Save Menu")) << screen();
    pump(s, 300);
    type(s, "SECOND.DAT\r");
    pump(s, 300);
    EXPECT_NE(platform::console_row_text(5).find("SECOND.DAT"), std::string::npos) << screen();
    EXPECT_EQ(platform::console_row_text(6).substr(54, 3), "Yes") << screen();
    type(s, "T\r");
    pump(s, 300);
    run_remote(s, behind_socket_pair("sx -q -t 100 TWO"));
    type(s, kSaveKey);
    ASSERT_EQ(wait_for_any(s, {"File received succesfully."}, 25000), 0) << screen();
    EXPECT_EQ(read_file(s.drive + "/FIRST.DAT"), padded(first));
    EXPECT_EQ(read_file(s.drive + "/SECOND.DAT"), padded(second));
}

struct SendCase {
    size_t size;
    bool crc;  // rx -c asks for CRC blocks, plain rx for checksum blocks
};

void PrintTo(const SendCase& c, std::ostream* out) {
    *out << c.size << " bytes, " << (c.crc ? "CRC" : "checksum");
}

class XmodemSend : public XmodemSession, public ::testing::WithParamInterface<SendCase> {};

TEST_P(XmodemSend, SendKeySendsToRx) {
    auto [size, crc] = GetParam();
    std::string file = random_bytes(size, static_cast<uint32_t>(size + 7));
    write_file(s.drive + "/SEND.BIN", file);
    set_up_transfer(s, "3", "Set Send Menu", "SEND.BIN");
    // SEND goes right after the command: rx's first start signal, were it
    // shown in terminal mode, would leave the sender waiting for its next.
    std::string command =
        behind_socket_pair(std::string("rx -q ") + (crc ? "-c " : "") + "-t 50 OUT");
    int prompts = prompts_on_screen();
    auto began = Clock::now();
    type(s, command + "\r" + kSendKey);
    ASSERT_TRUE(wait_for(s, "Block Structured File Send")) << screen();
    // Done when the sender says so, or when it reports what a lost last ACK
    // leaves it with; the file decides. The bound is for a busy machine.
    int end = wait_for_any(s,
                           {"File Sent Successfully", "Remote system is not responding.",
                            "Error limit exceeded, keep trying?"},
                           60000);
    ASSERT_GE(end, 0) << screen();
    if (size > 2000) std::cerr << size << " bytes sent in " << seconds_since(began) << " s\n";
    if (end != 0) std::cerr << "rx's last ACK did not arrive:\n" << screen();
    // The check rx asked for, kept to the end.
    EXPECT_NE(platform::console_row_text(12).find(crc ? "Error checking method: CRC"
                                                      : "Error checking method: Checksum"),
              std::string::npos)
        << screen();
    EXPECT_EQ(read_file(s.remote + "/OUT"), padded(file)) << "the sender said: " << end;
    if (end == 2) type(s, "N\r");
    if (end != 0) return;
    // Back in terminal mode, the line still talks to the shell.
    type(s, "\033");
    ASSERT_TRUE(wait_for_shell(s, prompts)) << screen();
    type(s, "echo done-$((20+22))\r");
    EXPECT_TRUE(wait_for(s, "done-42")) << screen();
}

// Sizes around the block and read-buffer edges, and one of some tens of KiB.
constexpr size_t kSizes[] = {0, 1, 128, 129, 1025, 40 << 10};

INSTANTIATE_TEST_SUITE_P(Sizes, XmodemReceive, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<size_t>& size_info) {
                             return std::to_string(size_info.param) + "Bytes";
                         });

std::vector<SendCase> send_cases() {
    std::vector<SendCase> cases;
    for (bool crc : {false, true})
        for (size_t size : kSizes) cases.push_back({size, crc});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, XmodemSend, ::testing::ValuesIn(send_cases()),
                         [](const ::testing::TestParamInfo<SendCase>& send_info) {
                             return std::to_string(send_info.param.size) + "Bytes" +
                                    (send_info.param.crc ? "Crc" : "Checksum");
                         });

}  // namespace
