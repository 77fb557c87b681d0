// A tcp or telnet line whose call ended calls again when the chip raises
// DTR again (the program's hang-up ends, or it programs the port anew);
// the carrier follows. The chip is driven through its registers, the far
// end is a listening socket of the test.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/chip2661.h"
#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/lines.h"
#include "tests/support/loopback.h"
#include "tests/support/monotonic.h"
#include "tests/support/telnet_codes.h"

namespace {

using namespace platform;
using monotonic::now_ms;

constexpr uint16_t kA = 0xE8;
constexpr uint8_t kOnline = kCmd2661Dtr | kCmd2661Rts | kCmd2661RxEn;
constexpr uint8_t kOnHook = kCmd2661RxEn;

class LineReconnect : public ::testing::Test {
  protected:
    void SetUp() override {
        listener = loopback::listen_on_free_port(&port, 4);
        ASSERT_GE(listener, 0);
        lines_reset_configuration();
        machine_reset();
    }
    void TearDown() override {
        interrupts_enable(false);
        lines_close_all();
        machine_reset();
        if (peer >= 0) close(peer);
        close(listener);
        clock_use_real();
    }
    void open_line(const char* kind) {
        std::string error;
        ASSERT_TRUE(line_open(LinePort::a, std::string(kind) + ":127.0.0.1:" + std::to_string(port),
                              &error))
            << error;
        peer = take_call();
        ASSERT_GE(peer, 0);
        // The first service point applies the chip's (ROM) state: DTR up.
        serve_until([] { return !line_fresh(LinePort::a); });
    }
    // The next call at the listener within a real-time bound, serving the
    // machine meanwhile, or -1.
    int take_call(int milliseconds = 3000) {
        int fd = -1;
        serve_until(
            [&] {
                pollfd p{listener, POLLIN, 0};
                if (poll(&p, 1, 1) == 1) fd = accept(listener, nullptr, nullptr);
                return fd >= 0;
            },
            milliseconds);
        return fd;
    }
    // Service points (the line is looked at every few of them).
    static void serve() {
        for (int i = 0; i < 200; ++i) service_point();
    }
    template <typename Done>
    static bool serve_until(Done done, int milliseconds = 3000) {
        interrupts_enable(true);
        long long deadline = now_ms() + milliseconds;
        bool ok = false;
        while (!(ok = done()) && now_ms() < deadline) {
            serve();
            usleep(500);
        }
        interrupts_enable(false);
        return ok;
    }
    // The carrier as the chip's status register shows it.
    static bool carrier() { return (port_in(kA + 1) & kStat2661Dcd) != 0; }
    static bool carrier_becomes(bool dcd) {
        return serve_until([dcd] { return carrier() == dcd; });
    }
    // The remote ends the call.
    void peer_closes() {
        close(peer);
        peer = -1;
        ASSERT_TRUE(carrier_becomes(false));
    }
    // What the program's port set-up writes: command, mode registers, command.
    static void program_port() {
        port_out(kA + 3, kOnline);
        port_in(kA + 3);
        port_out(kA + 2, 0x4E);
        port_out(kA + 2, 0x7D);
        port_out(kA + 3, kOnline);
    }
    // The other end sees its connection end.
    static bool ended(int fd) {
        pollfd p{fd, POLLIN, 0};
        char c;
        return poll(&p, 1, 2000) == 1 && read(fd, &c, 1) == 0;
    }
    int listener = -1;
    int peer = -1;
    int port = 0;
};

TEST_F(LineReconnect, ClosedByTheRemoteCallsAgainWhenDtrRisesAgain) {
    for (const char* kind : {"tcp", "telnet"}) {
        SCOPED_TRACE(kind);
        open_line(kind);
        peer_closes();
        // With DTR staying up nothing happens: the line does not redial by itself.
        EXPECT_LT(take_call(200), 0);
        EXPECT_FALSE(carrier());
        // Hang Up: DTR down (long enough to count), then up again.
        port_out(kA + 3, kOnHook);
        EXPECT_LT(take_call(200), 0);
        port_out(kA + 3, kOnline);
        peer = take_call();
        ASSERT_GE(peer, 0);
        EXPECT_TRUE(carrier_becomes(true));
        // The new connection carries data.
        port_out(kA + 3, kOnline | kCmd2661TxEn);
        port_out(kA, 'Z');
        std::string got;
        long long deadline = now_ms() + 3000;
        while (got.find('Z') == std::string::npos && now_ms() < deadline) {
            serve_until([] { return true; });
            pollfd p{peer, POLLIN, 0};
            char buf[64];
            ssize_t n = poll(&p, 1, 10) == 1 ? read(peer, buf, sizeof buf) : 0;
            if (n > 0) got.append(buf, static_cast<size_t>(n));
        }
        EXPECT_NE(got.find('Z'), std::string::npos);
        lines_close_all();
        close(peer);
        peer = -1;
    }
}

// A call held for the program whose remote floods and then closes ends at
// once, though the line never read the flood: the carrier drops, the port
// tells the program of the call's end (once), and nothing of the flood
// reaches the chip when the hold ends.
TEST_F(LineReconnect, AHeldCallWhoseRemoteClosesEndsAtOnceAndTellsTheProgram) {
    for (const char* kind : {"tcp", "telnet"}) {
        SCOPED_TRACE(kind);
        open_line(kind);
        EXPECT_FALSE(port_call_ended(kA));
        port_hold_remote(kA, true);
        std::string flood(20000, 'x');
        ASSERT_EQ(send(peer, flood.data(), flood.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(flood.size()));
        peer_closes();
        EXPECT_TRUE(port_call_ended(kA));
        EXPECT_FALSE(port_call_ended(kA));
        port_hold_remote(kA, false);
        serve_until([] { return false; }, 50);
        EXPECT_EQ(port_in(kA + 1) & kStat2661RxRdy, 0);
        lines_close_all();
    }
}

TEST_F(LineReconnect, HangUpEndsTheCallAndRaisingDtrMakesItAgain) {
    clock_use_virtual(0, DosDate{2024, 1, 1, 0});
    open_line("tcp");
    port_out(kA + 3, kOnHook);
    clock_advance(150);  // main-menu Hang Up holds DTR down 1.5 s
    ASSERT_TRUE(carrier_becomes(false));
    EXPECT_TRUE(ended(peer));
    close(peer);
    peer = -1;
    port_out(kA + 3, kOnline);
    peer = take_call();
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(carrier_becomes(true));
}

TEST_F(LineReconnect, ProgrammingThePortCallsAgainWithDtrLeftUp) {
    open_line("tcp");
    peer_closes();
    // Writing the command register alone (a transmitter switched on and off)
    // is no new call.
    port_out(kA + 3, kOnline | kCmd2661TxEn);
    port_out(kA + 3, kOnline);
    EXPECT_LT(take_call(200), 0);
    program_port();
    peer = take_call();
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(carrier_becomes(true));
    // Programming a connected line keeps its call.
    program_port();
    EXPECT_LT(take_call(200), 0);
    EXPECT_TRUE(carrier());
}

// The host terminal's title follows the line of the port the program
// programmed, through every state of a call.
TEST_F(LineReconnect, TheTitleTellsWhatTheProgramsLineIsDoing) {
    clock_use_virtual(0, DosDate{2024, 1, 1, 0});
    open_line("tcp");
    const std::string line = "port A tcp:127.0.0.1:" + std::to_string(port);
    program_port();
    EXPECT_EQ(lines_title(), line + " connected");
    peer_closes();
    EXPECT_EQ(lines_title(), line + " closed by the remote");
    port_out(kA + 3, kOnHook);
    port_out(kA + 3, kOnline);
    peer = take_call();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(carrier_becomes(true));
    EXPECT_EQ(lines_title(), line + " connected");
    port_out(kA + 3, kOnHook);
    clock_advance(150);
    ASSERT_TRUE(carrier_becomes(false));
    EXPECT_EQ(lines_title(), line + " hung up");
    close(listener);  // nobody answers any more
    listener = socket(AF_INET, SOCK_STREAM, 0);
    port_out(kA + 3, kOnline);
    serve_until([] { return false; }, 200);
    EXPECT_EQ(lines_title().rfind(line + " cannot connect to ", 0), 0u) << lines_title();
}

TEST_F(LineReconnect, ACallThatFailsLeavesTheLineWithoutCarrier) {
    open_line("tcp");
    close(listener);  // nobody answers any more
    listener = socket(AF_INET, SOCK_STREAM, 0);
    peer_closes();
    port_out(kA + 3, kOnHook);
    port_out(kA + 3, kOnline);
    serve_until([] { return false; }, 200);
    EXPECT_FALSE(carrier());
    EXPECT_EQ(line_fd(LinePort::a), -1);
}

}  // namespace
