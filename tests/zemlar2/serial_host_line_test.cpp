// The driver on real host lines: a shell on a pseudo-terminal, a serial
// device (a pseudo-terminal pair standing in for a null-modem cable) and a
// telnet or raw TCP peer on 127.0.0.1, with bad input of each kind. These
// run on the host's clock, with real-time bounds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/lines.h"
#include "serial_line_support.h"
#include "tests/support/loopback.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/serial/time_base.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace serial_support;
using namespace zemlar2;
using platform::LinePort;

// Runs the program's waits (service points, idle) until the test holds or
// the real-time bound passes; the main line keeps the buffer levels checked.
bool wait_until(const std::function<bool()>& done, int milliseconds = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        delay_ms(10);
        check_buffer_levels();
    }
    return done();
}

bool input_has(const std::string& text) {
    return ring_text(session().remote_input).find(text) != std::string::npos;
}

void send_text(const std::string& text) {
    for (char c : text) send_char(static_cast<uint8_t>(c));
}

// Reads what a descriptor has within the bound, until `want` bytes arrived.
std::string read_fd(int fd, size_t want, int milliseconds = 3000) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (got.size() < want && std::chrono::steady_clock::now() < end) {
        delay_ms(10);  // the machine writes its output at service points
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) == 1) {
            char buf[4096];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
    }
    return got;
}

class SerialHostLine : public SerialBoard {
  protected:
    void SetUp() override {
        SerialBoard::SetUp();
        platform::clock_use_real();
    }
    void TearDown() override {
        SerialBoard::TearDown();
        if (peer >= 0) close(peer);
        if (listener >= 0) close(listener);
    }
    void open_line(LinePort port, const std::string& line) {
        std::string error;
        ASSERT_TRUE(platform::line_open(port, line, &error)) << error;
    }
    // Port B on a TCP or telnet line to a peer of our own, programmed.
    void connect_peer(const char* kind) {
        int port = 0;
        listener = loopback::listen_on_free_port(&port);
        ASSERT_GE(listener, 0);
        open_line(LinePort::b, std::string(kind) + ":127.0.0.1:" + std::to_string(port));
        peer = accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        apply_setup_at_start();
    }
    void peer_write(const std::string& bytes) {
        ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    int listener = -1;
    int peer = -1;
};

TEST_F(SerialHostLine, AShellCommandOnAPseudoTerminalTalksBothWays) {
    open_line(LinePort::b, "exec:printf 'READY\\n'; read x; echo got:$x; sleep 5");
    apply_setup_at_start();
    ASSERT_TRUE(wait_until([] { return input_has("READY"); })) << ring_text(session().remote_input);
    EXPECT_TRUE(carrier_present());
    send_text("line one\r");
    ASSERT_TRUE(wait_until([] { return input_has("got:line one"); }))
        << ring_text(session().remote_input);
    EXPECT_EQ(session().receive_errors, 0);
    EXPECT_EQ(session().receive_overflows, 0);
}

TEST_F(SerialHostLine, AChildThatEndsDropsTheCarrier) {
    open_line(LinePort::b, "exec:printf bye");
    apply_setup_at_start();
    ASSERT_TRUE(wait_until([] { return input_has("bye"); }));
    EXPECT_TRUE(wait_until([] { return !carrier_present(); }));
}

// ---- A serial device at the end of a null-modem cable ----

class SerialDevice : public SerialHostLine {
  protected:
    void SetUp() override {
        SerialHostLine::SetUp();
        char dir[] = "/tmp/zemlar-lock-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        lock_dir = dir;
        platform::lines_set_lock_dir(lock_dir);
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        open_line(LinePort::a, std::string("tty:") + name);
        settings().port_address = 1;
    }
    void TearDown() override {
        SerialHostLine::TearDown();
        if (master >= 0) close(master);
        close(slave);
        std::filesystem::remove_all(lock_dir);
        platform::lines_set_lock_dir("/var/lock");
    }
    int master = -1;
    int slave = -1;
    std::string lock_dir;
};

TEST_F(SerialDevice, TheProgrammedFormatIsTheDevicesAndDtrFollowsHangUp) {
    struct Case {
        uint16_t rate;
        uint8_t bits, stop, parity;
        speed_t speed;
        tcflag_t size;
    } kCases[] = {
        {300, 8, 1, 0, B300, CS8},
        {1200, 7, 2, 2, B1200, CS7},
        {19200, 7, 1, 1, B19200, CS7},
        {2400, 5, 2, 0, B2400, CS5},
    };
    for (const Case& c : kCases) {
        KeptSettings kept = keep_settings();
        settings().baud_rate = c.rate;
        settings().char_bits = c.bits;
        settings().stop_bits = c.stop;
        settings().parity = c.parity;
        if (c.rate == 300) {
            apply_setup_at_start();
        } else {
            apply_setup(kept);
        }
        termios t{};
        ASSERT_EQ(tcgetattr(master, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.rate;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stop == 2) << c.rate;
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parity == 1) << c.rate;
        // A pseudo-terminal forces eight bits without parity enable: those
        // two are checked on what the line asks of the device.
        termios asked{};
        platform::detail::tty_format_termios(platform::line_outputs(LinePort::a).format, &asked);
        EXPECT_EQ(asked.c_cflag & CSIZE, c.size) << c.rate;
        EXPECT_EQ((asked.c_cflag & PARENB) != 0, c.parity != 0) << c.rate;
        EXPECT_EQ(cfgetospeed(&asked), c.speed) << c.rate;
    }
    // A pseudo-terminal shows no modem lines: DTR is what the chip told the line.
    EXPECT_TRUE(platform::line_outputs(LinePort::a).dtr);
    set_command_bits(0x22, settings().hangup_mask);
    EXPECT_FALSE(platform::line_outputs(LinePort::a).dtr);
    EXPECT_FALSE(platform::line_outputs(LinePort::a).rts);
    set_command_bits(0x22, settings().online_mask);
    EXPECT_TRUE(platform::line_outputs(LinePort::a).dtr);
}

TEST_F(SerialDevice, BytesCrossTheCableBothWays) {
    apply_setup_at_start();
    ASSERT_EQ(write(master, "ping\xff", 5), 5);
    ASSERT_TRUE(wait_until([] { return input_has("ping\xff"); }))
        << ring_text(session().remote_input);
    send_text("pong");
    EXPECT_EQ(read_fd(master, 4), "pong");
}

// A read of 0 with a hang-up is the end of the device, not "nothing yet".
TEST_F(SerialDevice, ADeviceThatVanishesDropsTheCarrier) {
    apply_setup_at_start();
    settings().carrier_mask = 0x40;
    ASSERT_TRUE(wait_until([] { return carrier_present(); }));
    update_connect_clock();
    EXPECT_EQ(session().clock_state, 1);
    close(master);
    master = -1;
    EXPECT_TRUE(wait_until([] { return !carrier_present(); }));
    update_connect_clock();
    EXPECT_EQ(session().clock_state, 2);
    // Sending into the gone device neither blocks nor crashes.
    send_text("lost");
    delay_ms(50);
}

// ---- TCP and telnet peers ----

const std::string kIac = "\xFF";
const std::string kWill = "\xFB", kWont = "\xFC", kDo = "\xFD", kDont = "\xFE";

TEST_F(SerialHostLine, TelnetPeerGetsIacDoubledAndItsRequestsAnswered) {
    connect_peer("telnet");
    // Our offers come first.
    EXPECT_EQ(read_fd(peer, 6), kIac + kWill + '\x00' + kIac + kWill + '\x03');
    peer_write(kIac + kWill + '\x01' + kIac + kDo + '\x18' + kIac + kWill + '\x1F');
    EXPECT_EQ(read_fd(peer, 9),
              kIac + kDo + '\x01' + kIac + kWont + '\x18' + kIac + kDont + '\x1F');
    send_char(0xFF);
    send_char('A');
    EXPECT_EQ(read_fd(peer, 3),
              "\xFF\xFF"
              "A");
    peer_write("x\xFF\xFFy");
    EXPECT_TRUE(wait_until([] { return input_has("x\xFFy"); }))
        << ring_text(session().remote_input);
}

TEST_F(SerialHostLine, TelnetSurvivesGarbageAndTruncatedSequences) {
    connect_peer("telnet");
    read_fd(peer, 6);
    // A sequence cut between two writes, then a subnegotiation without its end
    // closed in the next write.
    peer_write("a\xFF");
    delay_ms(50);
    peer_write(
        "\xFF"
        "b");
    peer_write("c\xFF\xFA\x18\x01junk");
    delay_ms(50);
    peer_write(
        "\xFF\xF0"
        "d");
    ASSERT_TRUE(wait_until([] {
        return input_has(
            "a\xFF"
            "bcd");
    })) << ring_text(session().remote_input);
    // Random bytes: whatever the parser makes of them, nothing breaks.
    std::mt19937 random(7);
    std::string garbage;
    for (int i = 0; i < 8192; ++i) garbage.push_back(static_cast<char>(random()));
    peer_write(garbage);
    wait_until([] { return false; }, 500);
    EXPECT_LE(session().remote_input.free, 2499);
    EXPECT_EQ(session().receive_errors, 0);
    // The line still carries data out.
    read_fd(peer, 100000, 200);
    send_text("Z");
    std::string out = read_fd(peer, 1, 1000);
    EXPECT_NE(out.find('Z'), std::string::npos);
    EXPECT_TRUE(carrier_present());
}

// A raw TCP peer knows nothing of XOFF or RTS: the machine holds the
// connection while the program holds the remote, and TCP's window holds the
// peer.
class FloodingPeer : public SerialHostLine {
  protected:
    // The peer writes the flood in one go against a main line that checks
    // the levels in every pass and takes a byte in every third, slower than
    // the bytes come; true when every byte arrived, in order.
    bool flood_arrives_whole() {
        connect_peer("tcp");
        std::string flood;
        for (int i = 0; flood.size() < 200000; ++i) flood += std::to_string(i) + ",";
        std::thread writer([&] { peer_write(flood); });
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int pass = 0; got.size() < flood.size() && std::chrono::steady_clock::now() < end;
             ++pass) {
            check_buffer_levels();
            (void)time_of_day_hundredths();
            uint8_t byte;
            if (pass % 3 == 0 && ring_get(session().remote_input, &byte))
                got.push_back(static_cast<char>(byte));
        }
        writer.join();
        EXPECT_EQ(session().receive_overflows, 0);
        EXPECT_EQ(session().hold_reasons, 0);
        return got == flood;
    }
};

TEST_F(FloodingPeer, IsHeldWhileTheProgramHoldsItByXoff) {
    EXPECT_TRUE(flood_arrives_whole());
    // The XOFFs and XONs went out to the peer as data, in pairs.
    std::string heard = read_fd(peer, 100000, 300);
    long xoffs = std::count(heard.begin(), heard.end(), '\x13');
    EXPECT_GT(xoffs, 0);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), '\x11'), xoffs);
}

TEST_F(FloodingPeer, IsHeldWhileTheProgramHoldsItByTheHandshake) {
    settings().save_xoff_xon = 0;
    settings().out_handshake_mask = kCommandRts;
    settings().out_handshake_high = 0xFF;
    EXPECT_TRUE(flood_arrives_whole());
    EXPECT_EQ(read_fd(peer, 100000, 300), "");
    EXPECT_TRUE(platform::line_outputs(LinePort::b).rts);
}

TEST_F(SerialHostLine, APeerThatClosesDropsTheCarrier) {
    connect_peer("tcp");
    peer_write("last words");
    ASSERT_TRUE(wait_until([] { return input_has("last words"); }));
    ASSERT_TRUE(carrier_present());
    close(peer);
    peer = -1;
    EXPECT_TRUE(wait_until([] { return !carrier_present(); }));
    send_text("into the void");
    delay_ms(50);
    EXPECT_FALSE(carrier_present());
}

}  // namespace
