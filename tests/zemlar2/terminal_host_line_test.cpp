// Terminal mode with capture on real host lines whose far end does not stop
// when asked (a raw TCP or telnet peer, a program in raw mode on a
// pseudo-terminal): the machine holds the line while the program holds the
// remote, so everything arrives, in order, and the program's XOFF and XON
// still reach the far end.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/dos.h"
#include "platform/lines.h"
#include "program_harness.h"
#include "terminal_support.h"
#include "tests/support/loopback.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/save_file.h"
#include "zemlar2/terminal/terminal_mode.h"

namespace {

using namespace terminal_testing;
using namespace zemlar2;
using platform::LinePort;

// Numbered printable lines with CR LF, n bytes in all.
std::string numbered_lines(size_t n) {
    std::string text;
    char line[64];
    for (int i = 0; text.size() < n; ++i) {
        std::snprintf(line, sizeof line, "%07d abcdefghijklmnopqrstuvwxyz0123456789\r\n", i);
        text += line;
    }
    text.resize(n);
    return text;
}

class HostLineCapture : public TerminalBoard {
  protected:
    void TearDown() override {
        if (writer.joinable()) writer.join();
        if (peer >= 0) close(peer);
        if (listener >= 0) close(listener);
        TerminalBoard::TearDown();
    }
    // Port B on a TCP or telnet line to a peer of ours.
    void connect_peer(const char* kind) {
        int port = 0;
        listener = loopback::listen_on_free_port(&port);
        ASSERT_GE(listener, 0);
        std::string error;
        std::string line = std::string(kind) + ":127.0.0.1:" + std::to_string(port);
        ASSERT_TRUE(platform::line_open(LinePort::b, line, &error)) << error;
        peer = accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
    }
    // The peer writes everything in one go and never reads until it is done.
    void peer_floods(const std::string& bytes) {
        writer = std::thread([this, bytes] {
            size_t done = 0;
            while (done < bytes.size()) {
                ssize_t n = write(peer, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            written = done;
        });
    }
    // Everything that went to the peer until it has gone quiet.
    std::string peer_heard() {
        std::string heard;
        char buf[4096];
        while (true) {
            ssize_t n = recv(peer, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) return heard;
            heard.append(buf, static_cast<size_t>(n));
        }
    }
    // Terminal mode with capture until `total` bytes were taken in, then the
    // save file closed; its contents without the end-of-file mark that the
    // close adds to text.
    std::string capture_run(size_t total) {
        open_save_file("CAP.TXT");
        session().capture_on = 1;
        std::string path = drive_a.folder + "/CAP.TXT";
        auto taken_in = [path, total] {
            SessionImage& s = session();
            return std::filesystem::file_size(path) + (s.save_fill - s.save_buffer_start) >= total;
        };
        set_patience(2'000'000);
        bool finished = run_terminal({Phase{taken_in, {}}});
        EXPECT_TRUE(finished);
        save_close();
        std::string saved = testing_zemlar::read_file(drive_a, "CAP.TXT");
        EXPECT_EQ(saved.back(), '\x1a');
        saved.pop_back();
        return saved;
    }
    int listener = -1;
    int peer = -1;
    std::thread writer;
    std::atomic<size_t> written{0};
};

TEST_F(HostLineCapture, ARawTcpPeerFloodingFiveMebibytesLosesNothing) {
    connect_peer("tcp");
    std::string flood = numbered_lines(5 << 20);
    peer_floods(flood);
    std::string saved = capture_run(flood.size());
    writer.join();
    EXPECT_EQ(written, flood.size());
    EXPECT_EQ(session().receive_overflows, 0);
    EXPECT_EQ(saved.size(), flood.size());
    EXPECT_TRUE(saved == flood)
        << "first difference at "
        << std::mismatch(saved.begin(), saved.end(), flood.begin(), flood.end()).first -
               saved.begin();
    // The holds went out as data too, each let go by an XON, but for the
    // last when terminal mode was left as the remote still talked.
    std::string heard = peer_heard();
    long xoffs = std::count(heard.begin(), heard.end(), '\x13');
    long xons = std::count(heard.begin(), heard.end(), '\x11');
    EXPECT_GT(xoffs, 0);
    EXPECT_GE(xons, xoffs - 1);
    EXPECT_LE(xons, xoffs);
}

TEST_F(HostLineCapture, ATelnetPeerFloodingLosesNothing) {
    connect_peer("telnet");
    std::string flood = numbered_lines(1 << 20);
    peer_floods(flood);
    std::string saved = capture_run(flood.size());
    writer.join();
    EXPECT_EQ(session().receive_overflows, 0);
    EXPECT_TRUE(saved == flood) << saved.size() << " of " << flood.size() << " bytes";
}

TEST_F(HostLineCapture, AProgramInRawModeOnAPseudoTerminalLosesNothing) {
    // It ignores XOFF (its terminal does no XON/XOFF) and writes 10 KB at once.
    std::string flood = numbered_lines(10'000);
    testing_zemlar::write_file(drive_a, "FLOOD.TXT", flood);
    std::string error;
    std::string command = "stty raw -echo -ixon; cat '" + drive_a.folder + "/FLOOD.TXT'; sleep 30";
    ASSERT_TRUE(platform::line_open(LinePort::b, "exec:" + command, &error)) << error;
    std::string saved = capture_run(flood.size());
    EXPECT_EQ(session().receive_overflows, 0);
    EXPECT_TRUE(saved == flood) << saved.size() << " of " << flood.size() << " bytes";
}

}  // namespace
