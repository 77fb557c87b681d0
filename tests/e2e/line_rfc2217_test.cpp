// The built zemlar on an rfc2217 line to ser2net, which serves one side of a
// pseudo-terminal pair: the bit rates the Setup Menu sets (2400 from the
// Protocol Menu, 19200 from a stored setup it recalls) reach that side, and
// terminal mode talks to the other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/e2e/line_peer.h"
#include "tests/e2e/pty_session.h"
#include "tests/support/monotonic.h"
#include "tests/support/ser2net.h"

namespace {

using e2e::screen;
using monotonic::now_ms;

// The served side's speed reaches `speed` within a few seconds.
bool speed_becomes(e2e::Zemlar& z, int fd, speed_t speed) {
    long long deadline = now_ms() + 5000;
    for (;;) {
        termios t{};
        if (tcgetattr(fd, &t) == 0 && cfgetospeed(&t) == speed) return true;
        if (now_ms() > deadline) return false;
        e2e::pump(z.master, 20, &z.host_output);
    }
}

// Keys typed at a menu and the text they bring up.
void step(e2e::Zemlar& z, const std::string& keys, const std::string& then) {
    ASSERT_TRUE(e2e::type(z.master, keys));
    ASSERT_TRUE(e2e::wait_for(z.master, then, 5000, &z.host_output)) << then << "\n" << screen();
}

// The stored setup's rate, changed in the file: the Protocol Menu takes
// 110-9600 only, a stored setup may hold 19200.
void store_rate(const std::string& folder, uint16_t rate) {
    // Slot 0 of ZEMLAR.CNF, behind its marker word; the rate is a little-endian word.
    const long kSlot0Rate = 128 + 2 + 20;
    FILE* f = fopen((folder + "/ZEMLAR.CNF").c_str(), "r+b");
    ASSERT_NE(f, nullptr) << folder;
    ASSERT_EQ(fseek(f, kSlot0Rate, SEEK_SET), 0);
    const unsigned char word[2] = {static_cast<unsigned char>(rate & 0xFF),
                                   static_cast<unsigned char>(rate >> 8)};
    ASSERT_EQ(fwrite(word, 1, 2, f), 2u);
    ASSERT_EQ(fclose(f), 0);
}

TEST(LineRfc2217, SetupMenuRatesReachTheFarPortAndTerminalModeTalksThrough) {
    std::string why = ser2net::missing();
    if (!why.empty()) GTEST_SKIP() << why;
    ser2net::Server server;
    ASSERT_TRUE(server.start(&why)) << why;
    int tty_a = open(server.tty_a.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int tty_b = open(server.tty_b.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(tty_a, 0);
    ASSERT_GE(tty_b, 0);
    e2e::Zemlar z = e2e::new_zemlar_folder();
    e2e::start_zemlar(&z, {"--port-b", "rfc2217:127.0.0.1:" + std::to_string(server.port)});
    ASSERT_TRUE(e2e::wait_for(z.master, "Help Menu", 5000, &z.host_output)) << screen();
    // 2400 bit/s from the Protocol Menu.
    step(z, "7\r", "Setup Menu");
    step(z, "1\r", "Protocol Menu");
    step(z, "1\r", "Press ESC to leave");
    ASSERT_TRUE(e2e::type(z.master, "2400\r"));
    e2e::pump(z.master, 300, &z.host_output);
    step(z, "Q\r", "Setup Menu");
    step(z, "Q\r", "Help Menu");
    EXPECT_TRUE(speed_becomes(z, tty_a, B2400)) << server.log();
    // Stored as FAST, made 19200 in the file, and recalled.
    step(z, "7\r", "Setup Menu");
    step(z, "6\r", "Please enter a name");
    step(z, "FAST\r", "Setup Menu");
    step(z, "Q\r", "Help Menu");
    store_rate(z.folder, 19200);
    step(z, "7\r", "Setup Menu");
    step(z, "7\r", "Enter name of setup to be recalled");
    step(z, "FAST\r", "Setup Menu");
    step(z, "Q\r", "Help Menu");
    EXPECT_TRUE(speed_becomes(z, tty_a, B19200)) << server.log();
    // Terminal mode talks to the other side of the cable.
    ASSERT_TRUE(e2e::type(z.master, "1\r"));
    e2e::pump(z.master, 300, &z.host_output);
    ASSERT_EQ(write(tty_b, "from the far port", 17), 17);
    EXPECT_TRUE(e2e::wait_for(z.master, "from the far port", 5000, &z.host_output)) << screen();
    ASSERT_TRUE(e2e::type(z.master, "typed here"));
    EXPECT_NE(e2e::far_end_read(z, tty_b, "typed here").find("typed here"), std::string::npos);
    e2e::quit_from_terminal_mode(z);
    close(tty_a);
    close(tty_b);
}

}  // namespace
