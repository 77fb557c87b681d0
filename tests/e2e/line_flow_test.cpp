// Far ends that do not stop when asked, through the built zemlar: a raw TCP
// peer that writes megabytes in one go, and a program in raw mode on the
// pseudo-terminal with capture on. Everything arrives, in order.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/files.h"
#include "tests/e2e/pty_session.h"
#include "tests/support/loopback.h"

namespace {

using e2e::read_file;

using e2e::screen;

// Numbered printable lines with CR LF, `count` of them.
std::string numbered_lines(int count) {
    std::string text;
    char line[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "%07d abcdefghijklmnopqrstuvwxyz0123456789\r\n", i);
        text += line;
    }
    return text;
}

struct Zemlar {
    pid_t pid = -1;
    int master = -1;
    std::string folder;
    std::string record;  // everything zemlar wrote to its terminal
};

Zemlar start(const std::string& line) {
    Zemlar z;
    e2e::blank_screen();
    z.folder = e2e::temp_folder("zemlar-flow-");
    termios settings{};
    cfmakeraw(&settings);
    z.pid = e2e::start_on_pty({e2e::zemlar_binary(), "--console", "h19", "--port-b", line},
                              z.folder, settings, &z.master);
    return z;
}

bool wait_for(Zemlar& z, const std::string& text, int milliseconds = 5000) {
    return e2e::wait_for(z.master, text, milliseconds, &z.record);
}

void type(Zemlar& z, const std::string& keys) {
    ASSERT_TRUE(e2e::type(z.master, keys));
    e2e::pump(z.master, 150, &z.record);
}

// Leaves terminal mode, reads the main menu's counters and quits.
void leave_and_quit(Zemlar& z) {
    type(z, "\033~");
    ASSERT_TRUE(wait_for(z, "Help Menu")) << screen();
    EXPECT_TRUE(e2e::screen_has("Errors received: 0")) << screen();
    EXPECT_FALSE(e2e::screen_has("Memory Overflow!")) << screen();
    type(z, "10\r");
    EXPECT_GE(e2e::wait_for_exit(z.pid, z.master, 10000, &z.record), 0);
    close(z.master);
}

// The program's own drawing on the 25th line (the connect clock) may come
// between any two received bytes: cursor to row 24, the text, cursor back.
std::string without_status_line(const std::string& record) {
    std::string kept;
    size_t from = 0;
    for (;;) {
        size_t save = record.find("\x1bj\x1bY8", from);
        size_t restore = save == std::string::npos ? save : record.find("\x1bk", save);
        if (restore == std::string::npos) break;
        kept.append(record, from, save - from);
        from = restore + 2;
    }
    kept.append(record, from, std::string::npos);
    return kept;
}

TEST(LineFlow, ARawTcpPeerWritingFiveMebibytesInOneGoLosesNothingInTerminalMode) {
    int port = 0;
    int listener = loopback::listen_on_free_port(&port);
    ASSERT_GE(listener, 0);
    Zemlar z = start("tcp:127.0.0.1:" + std::to_string(port));
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(wait_for(z, "Help Menu")) << screen();
    type(z, "1\r");

    const int kLines = (5 << 20) / 46 + 1;  // lines of 46 bytes
    std::string flood = numbered_lines(kLines);
    ASSERT_GE(flood.size(), 5u << 20);
    std::thread writer([&] {
        size_t done = 0;
        while (done < flood.size()) {
            ssize_t n = write(peer, flood.data() + done, flood.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
    });
    char last[16];
    std::snprintf(last, sizeof last, "%07d", kLines - 1);
    bool all_shown = wait_for(z, std::string(last) + " abcdef", 120000);
    writer.join();
    ASSERT_TRUE(all_shown) << screen();
    // The rest of the last line may still be on its way.
    std::string last_line = std::string(last) + " abcdefghijklmnopqrstuvwxyz0123456789\r\n";
    for (int i = 0; i < 100 && z.record.rfind(last_line) == std::string::npos; ++i)
        e2e::pump(z.master, 20, &z.record);
    // Every line on the screen, in order, none cut.
    std::string shown = without_status_line(z.record);
    size_t at = shown.find("0000000 abc");
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(shown.compare(at, flood.size(), flood) == 0)
        << "first difference at byte "
        << std::mismatch(flood.begin(), flood.end(), shown.begin() + static_cast<long>(at)).first -
               flood.begin();
    leave_and_quit(z);
    close(peer);
    close(listener);
    std::filesystem::remove_all(z.folder);
}

TEST(LineFlow, AProgramInRawModeOnThePseudoTerminalLosesNothingIntoACapture) {
    // It does no XON/XOFF and writes 10 KB in one go, once capture is on.
    std::string data = numbered_lines(210);
    std::string source = e2e::temp_folder("zemlar-flow-src-");
    std::ofstream(source + "/DATA", std::ios::binary) << data;
    Zemlar z = start("exec:stty raw -echo -ixon; echo ready; head -c 1 >/dev/null; cat " + source +
                     "/DATA; sleep 60");
    ASSERT_TRUE(wait_for(z, "Help Menu")) << screen();
    type(z, "4\r");
    ASSERT_TRUE(wait_for(z, "Set Save Menu")) << screen();
    type(z, "1\r");
    type(z, "CAP.TXT\r");
    type(z, "T\r");
    ASSERT_TRUE(wait_for(z, "ready")) << screen();
    type(z, "\033W");  // SAVE (f5)
    type(z, "g");      // go
    bool all_shown = wait_for(z, "0000209 abcdef", 20000);
    EXPECT_TRUE(all_shown) << screen();
    leave_and_quit(z);
    std::string saved = read_file(z.folder + "/CAP.TXT");
    size_t at = saved.find("0000000 abc");
    ASSERT_NE(at, std::string::npos) << saved.size() << " bytes saved";
    // Text capture ends with its end-of-file mark.
    EXPECT_TRUE(saved.substr(at) == data + "\x1a")
        << saved.size() - at << " bytes saved of " << data.size() + 1;
    std::filesystem::remove_all(z.folder);
    std::filesystem::remove_all(source);
}

}  // namespace
