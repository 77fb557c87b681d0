// An rfc2217 line against the real ser2net serving one side of a
// pseudo-terminal pair: the rates the chip is programmed to reach that
// side's settings, every byte crosses both ways, and a hang-up frees the
// server for the next caller.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/chip2661.h"
#include "platform/cpu.h"
#include "platform/lines.h"
#include "tests/platform/port_a_support.h"
#include "tests/support/loopback.h"
#include "tests/support/monotonic.h"
#include "tests/support/ser2net.h"

namespace {

using namespace platform;
using monotonic::now_ms;

using port_a::kA;
using port_a::kOnline;
using port_a::program;
constexpr uint8_t k8N1 = 0x4E, k2400 = 0x7B, k19200 = 0x7E;

class LineSer2net : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why = ser2net::missing();
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(server.start(&why)) << why;
        tty_a = open(server.tty_a.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        tty_b = open(server.tty_b.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(tty_a, 0);
        ASSERT_GE(tty_b, 0);
        port_a::fresh_machine();
        std::string error;
        ASSERT_TRUE(
            line_open(LinePort::a, "rfc2217:127.0.0.1:" + std::to_string(server.port), &error))
            << error;
        serve_until([] { return !line_fresh(LinePort::a); });
        port_out(kA + 3, kOnline);
    }
    void TearDown() override {
        port_a::close_machine();
        if (tty_a >= 0) close(tty_a);
        if (tty_b >= 0) close(tty_b);
        server.stop();
    }
    template <typename Done>
    bool serve_until(Done done, int milliseconds = 5000) {
        return port_a::serve_until(done, milliseconds, &received, [] { usleep(200); });
    }
    speed_t speed_of_a() const {
        termios t{};
        return tcgetattr(tty_a, &t) == 0 ? cfgetospeed(&t) : B0;
    }
    // A caller's first words from ser2net, once it has said them.
    std::string another_caller_hears() const {
        int fd = loopback::call(server.port);
        if (fd < 0) return "no answer";
        std::string got;
        long long deadline = now_ms() + 1000;
        while (now_ms() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) != 1) continue;
            char buf[256];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        close(fd);
        return got;
    }
    ser2net::Server server;
    int tty_a = -1;
    int tty_b = -1;
    std::string received;  // what the chip received
};

TEST_F(LineSer2net, TheProgrammedRatesReachTheServedPort) {
    for (auto [code, speed] : {std::pair<uint8_t, speed_t>{k19200, B19200}, {k2400, B2400}}) {
        program(k8N1, code);
        EXPECT_TRUE(serve_until([&, speed = speed] { return speed_of_a() == speed; }))
            << "speed " << speed_of_a() << ": " << server.log();
    }
}

TEST_F(LineSer2net, EveryByteCrossesBothWays) {
    program(k8N1, k19200);
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    // The served port is set up once the rate has reached it.
    ASSERT_TRUE(serve_until([&] { return speed_of_a() == B19200; }));
    ASSERT_EQ(write(tty_b, all.data(), all.size()), static_cast<ssize_t>(all.size()));
    EXPECT_TRUE(serve_until([&] { return received.size() >= all.size(); }));
    EXPECT_EQ(received, all);
    std::string got;
    for (char c : all) {
        port_out(kA, static_cast<uint8_t>(c));
        serve_until([] { return (port_in(kA + 1) & kStat2661TxRdy) != 0; });
    }
    serve_until([&] {
        char buf[512];
        ssize_t n = read(tty_b, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        return got.size() >= all.size();
    });
    EXPECT_EQ(got, all);
}

// While the line is connected the server turns other callers away; once the
// program hangs up (DTR down), the next caller is served.
TEST_F(LineSer2net, AHangUpFreesTheServer) {
    program(k8N1, k19200);
    ASSERT_TRUE(serve_until([&] { return speed_of_a() == B19200; }));
    EXPECT_NE(another_caller_hears().find("Port already in use"), std::string::npos);
    port_out(kA + 3, kCmd2661RxEn);
    ASSERT_TRUE(serve_until([] { return line_fd(LinePort::a) < 0; }));
    EXPECT_NE(lines_title().find("hung up"), std::string::npos) << lines_title();
    std::string heard;
    serve_until([&] {
        heard = another_caller_hears();
        return heard.find("\xFF\xFD\x2C") != std::string::npos;  // DO COM-PORT-OPTION
    });
    EXPECT_EQ(heard.find("in use"), std::string::npos) << heard;
    EXPECT_NE(heard.find("\xFF\xFD\x2C"), std::string::npos) << heard;
}

}  // namespace
