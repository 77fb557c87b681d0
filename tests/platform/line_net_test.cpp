// TCP and telnet lines against a peer socket in the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/lines.h"
#include "tests/support/loopback.h"
#include "tests/support/monotonic.h"
#include "tests/support/telnet_codes.h"

namespace {

using namespace platform;

using monotonic::now_ms;
using namespace telnet_codes;

class LineNet : public ::testing::Test {
  protected:
    void SetUp() override {
        listener = loopback::listen_on_free_port(&port);
        ASSERT_GE(listener, 0);
    }
    void TearDown() override {
        lines_close_all();
        if (peer >= 0) close(peer);
        close(listener);
        clock_use_real();
    }
    void connect_line(const char* kind) {
        std::string error;
        ASSERT_TRUE(line_open(LinePort::a, std::string(kind) + ":127.0.0.1:" + std::to_string(port),
                              &error))
            << error;
        peer = accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
    }
    // What the peer has received after `want` bytes or the real-time bound.
    std::string peer_read(size_t want) {
        std::string got;
        long long deadline = now_ms() + 3000;
        while (got.size() < want && now_ms() < deadline) {
            line_pump(LinePort::a);
            pollfd p{peer, POLLIN, 0};
            if (poll(&p, 1, 10) == 1) {
                char buf[256];
                ssize_t n = read(peer, buf, sizeof buf);
                if (n <= 0) break;
                got.append(buf, static_cast<size_t>(n));
            }
        }
        return got;
    }
    void peer_write(const std::string& bytes) {
        ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Data the line has received, pumping until `want` bytes or the bound.
    std::string line_read(size_t want) {
        std::string got;
        long long deadline = now_ms() + 3000;
        while (got.size() < want && now_ms() < deadline) {
            line_pump(LinePort::a);
            uint8_t b, e;
            bool any = false;
            while (line_receive(LinePort::a, &b, &e)) {
                got.push_back(static_cast<char>(b));
                any = true;
            }
            if (!any) {
                pollfd p{line_fd(LinePort::a), POLLIN, 0};
                poll(&p, 1, 10);
            }
        }
        return got;
    }
    // Takes whatever arrives until the line has been quiet for 100 ms.
    void line_drain() {
        long long quiet_until = now_ms() + 100;
        long long deadline = now_ms() + 3000;
        while (now_ms() < quiet_until && now_ms() < deadline) {
            line_pump(LinePort::a);
            uint8_t b, e;
            while (line_receive(LinePort::a, &b, &e)) quiet_until = now_ms() + 100;
            usleep(1000);
        }
    }
    bool carrier_drops() {
        long long deadline = now_ms() + 3000;
        while (now_ms() < deadline) {
            line_pump(LinePort::a);
            if (!line_modem(LinePort::a).dcd) return true;
            usleep(2000);
        }
        return false;
    }
    int listener = -1;
    int peer = -1;
    int port = 0;
};

TEST_F(LineNet, RawTcpPassesEveryByteAndCarrierFollowsTheConnection) {
    connect_line("tcp");
    EXPECT_TRUE(line_modem(LinePort::a).dcd);
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    peer_write(all);
    EXPECT_EQ(line_read(256), all);
    for (char c : all) ASSERT_TRUE(line_send(LinePort::a, static_cast<uint8_t>(c)));
    EXPECT_EQ(peer_read(256), all);
    close(peer);
    peer = -1;
    EXPECT_TRUE(carrier_drops());
    EXPECT_EQ(line_fd(LinePort::a), -1);
}

// What the chip sends is written in batches, and never kept once the
// machine would sleep. (On the virtual clock no hundredth begins by itself.)
TEST_F(LineNet, OutputIsWrittenInBatchesAndBeforeTheMachineSleeps) {
    connect_line("tcp");
    clock_use_virtual(0, DosDate{2024, 1, 1, 0});
    auto waiting = [this] {
        pollfd p{peer, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    };
    for (int i = 0; i < 511; ++i) ASSERT_TRUE(line_send(LinePort::a, 'b'));
    EXPECT_FALSE(waiting());
    ASSERT_TRUE(line_send(LinePort::a, 'B'));
    EXPECT_EQ(peer_read(512), std::string(511, 'b') + "B");
    ASSERT_TRUE(line_send(LinePort::a, 'k'));
    EXPECT_FALSE(waiting());
    idle_wait();
    EXPECT_EQ(peer_read(1), "k");
}

TEST_F(LineNet, TelnetOffersAndEscapesIacBothWays) {
    connect_line("telnet");
    // Our offers come first.
    EXPECT_EQ(peer_read(6), kIac + kWill + '\x00' + kIac + kWill + '\x03');
    // The remote agrees to our BINARY (no answer due) and sends data.
    peer_write(kIac + kDo + '\x00' + "A" + kIac + kIac + "B");
    EXPECT_EQ(line_read(3),
              "A\xFF"
              "B");
    ASSERT_TRUE(line_send(LinePort::a, 0xFF));
    ASSERT_TRUE(line_send(LinePort::a, '\r'));  // binary: no NUL after it
    EXPECT_EQ(peer_read(3), kIac + kIac + "\r");
}

TEST_F(LineNet, TelnetAnswersOptionRequests) {
    connect_line("telnet");
    peer_read(6);
    // WILL ECHO, WILL SGA, WILL BINARY accepted; WILL of anything else and DO
    // of anything but BINARY/SGA refused; DO ECHO refused (we echo nothing).
    peer_write(kIac + kWill + '\x01' + kIac + kWill + '\x03' + kIac + kWill + '\x00' + kIac +
               kWill + '\x18' + kIac + kDo + '\x18' + kIac + kDo + '\x01' + kIac + kDo + '\x1F');
    std::string want = kIac + kDo + '\x01' + kIac + kDo + '\x03' + kIac + kDo + '\x00' + kIac +
                       kDont + '\x18' + kIac + kWont + '\x18' + kIac + kWont + '\x01' + kIac +
                       kWont + '\x1F';
    EXPECT_EQ(peer_read(want.size()), want);
    // Repeating an agreed WILL starts no loop: no answer.
    peer_write(kIac + kWill + '\x01' + "z");
    EXPECT_EQ(line_read(1), "z");
    ASSERT_TRUE(line_send(LinePort::a, 'y'));
    EXPECT_EQ(peer_read(1), "y");
    // The remote switches ECHO off: acknowledged once.
    peer_write(kIac + kWont + '\x01' + kIac + kWont + '\x01' + "w");
    EXPECT_EQ(line_read(1), "w");
    ASSERT_TRUE(line_send(LinePort::a, 'v'));
    EXPECT_EQ(peer_read(4), kIac + kDont + '\x01' + "v");
}

TEST_F(LineNet, TelnetSkipsSubnegotiationsAndSurvivesGarbage) {
    connect_line("telnet");
    peer_read(6);
    // A subnegotiation with an escaped IAC inside, commands without options,
    // and an IAC split across two segments.
    peer_write("a" + kIac + kSb + "\x18\x01" + kIac + kIac + "xyz" + kIac + kSe + "b" + kIac +
               "\xF1" + kIac + "\xF9" + "c" + kIac);
    EXPECT_EQ(line_read(3), "abc");
    usleep(20000);
    peer_write(kIac + "d");
    EXPECT_EQ(line_read(2),
              "\xFF"
              "d");
    // Random bytes: no crash, no hang; the stream goes on afterwards once
    // the parser is back in data state.
    std::mt19937 random(7);
    std::string junk;
    for (int i = 0; i < 5000; ++i) junk.push_back(static_cast<char>(random() & 0xFF));
    peer_write(junk);
    line_drain();
    peer_write(kIac + kSe + kIac + kSe + "\xF1\xF1" + "END");
    std::string tail = line_read(3);
    EXPECT_NE(tail.find("END"), std::string::npos);
}

// A peer that asks and asks but never reads the answers: the answers wait
// for it within a bound, reading stops meanwhile so the peer is held, and
// once it reads them the rest is answered and the stream goes on.
TEST_F(LineNet, TelnetAnswersThePeerDoesNotTakeStayBounded) {
    connect_line("telnet");
    peer_read(6);
    // Small socket buffers, so that the peer is held after kilobytes.
    int small = 4096;
    setsockopt(line_fd(LinePort::a), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    setsockopt(line_fd(LinePort::a), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string requests;
    for (int i = 0; i < 50000; ++i) requests += kIac + kDo + '\x18';
    std::atomic<size_t> written{0};
    std::thread writer([&] {
        while (written < requests.size()) {
            // Small writes, so that what went shows as it goes.
            size_t chunk = std::min<size_t>(3000, requests.size() - written);
            ssize_t n = write(peer, requests.data() + written, chunk);
            if (n <= 0) return;
            written += static_cast<size_t>(n);
        }
    });
    // The machine's loop: pump, take data, sleep until something happens.
    auto run_line = [](long long milliseconds, const std::function<bool()>& done) {
        size_t largest = 0;
        long long end = now_ms() + milliseconds;
        while (now_ms() < end && !done()) {
            line_pump(LinePort::a);
            uint8_t b, e;
            while (line_receive(LinePort::a, &b, &e)) {
            }
            largest = std::max(largest, detail::host_line(LinePort::a)->out.size());
            idle_wait();
        }
        return largest;
    };
    size_t largest = run_line(1000, [] { return false; });
    // Below the limit, one read's answers may go on top: one 3-byte answer
    // for each 3-byte request, and one more for a request split between the
    // read before and this one.
    EXPECT_LE(largest, detail::kLineOutputLimit + detail::kLineInputBuffer + 3);
    EXPECT_LT(written, requests.size());
    // The peer takes its answers: one 3-byte refusal for each request.
    std::atomic<size_t> answered{0};
    std::thread reader([&] {
        char buf[65536];
        while (answered < requests.size()) {
            ssize_t n = read(peer, buf, sizeof buf);
            if (n <= 0) return;
            answered += static_cast<size_t>(n);
        }
    });
    run_line(20000, [&] { return answered >= requests.size(); });
    if (answered < requests.size()) shutdown(peer, SHUT_RDWR);
    writer.join();
    reader.join();
    EXPECT_EQ(answered, requests.size());
    peer_write("after");
    EXPECT_EQ(line_read(5), "after");
}

TEST_F(LineNet, TelnetDropsASubnegotiationThatNeverEnds) {
    connect_line("telnet");
    peer_read(6);
    // One of a few hundred bytes is skipped whole; one that runs on is
    // dropped and the stream is data again.
    peer_write("a" + kIac + kSb + '\x18' + std::string(300, 's') + kIac + kSe + "b");
    EXPECT_EQ(line_read(2), "ab");
    peer_write(kIac + kSb + '\x18' + std::string(100000, 'q') + "END");
    // The option byte and the bytes up to the bound went with it.
    std::string after = line_read(100000 - detail::kTelnetLongestSubnegotiation + 3);
    EXPECT_TRUE(after == std::string(100000 - detail::kTelnetLongestSubnegotiation, 'q') + "END")
        << after.size() << " bytes";
}

TEST_F(LineNet, TelnetCarriageReturnBeforeBinaryIsAgreed) {
    connect_line("telnet");
    peer_read(6);
    // The remote refuses our BINARY: CR goes out as CR NUL; its CR NUL
    // arrives as a bare CR.
    peer_write(kIac + kDont + '\x00' + "x\r" + std::string(1, '\0') + "y");
    EXPECT_EQ(line_read(3), "x\ry");
    ASSERT_TRUE(line_send(LinePort::a, '\r'));
    EXPECT_EQ(peer_read(2), std::string("\r\0", 2));
}

TEST_F(LineNet, BreakIsSentAsIacBrk) {
    connect_line("telnet");
    peer_read(6);
    LineOutputs o = line_outputs(LinePort::a);
    o.brk = true;
    line_apply(LinePort::a, o);
    EXPECT_EQ(peer_read(2), kIac + "\xF3");
}

TEST_F(LineNet, DroppingDtrHangsUpOnlyWhenItStaysDown) {
    connect_line("telnet");
    peer_read(6);
    clock_use_virtual(0, DosDate{2024, 1, 1, 0});
    LineOutputs o = line_outputs(LinePort::a);
    o.dtr = true;
    line_apply(LinePort::a, o);
    // A blip (a chip reset sequence) is no hang-up.
    o.dtr = false;
    line_apply(LinePort::a, o);
    o.dtr = true;
    line_apply(LinePort::a, o);
    clock_advance(50);
    line_pump(LinePort::a);
    EXPECT_TRUE(line_modem(LinePort::a).dcd);
    // DTR down and kept down: the connection closes, the peer sees its end.
    o.dtr = false;
    line_apply(LinePort::a, o);
    clock_advance(5);
    line_pump(LinePort::a);
    EXPECT_TRUE(line_modem(LinePort::a).dcd);
    clock_advance(10);
    line_pump(LinePort::a);
    EXPECT_FALSE(line_modem(LinePort::a).dcd);
    EXPECT_EQ(line_fd(LinePort::a), -1);
    char c;
    pollfd p{peer, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_EQ(read(peer, &c, 1), 0);
}

TEST_F(LineNet, RefusedConnectionIsReportedOnce) {
    int spare = port;
    close(listener);
    listener = socket(AF_INET, SOCK_STREAM, 0);  // nothing listens on `spare`
    std::string error;
    ASSERT_TRUE(lines_configure("--port-a", "tcp:127.0.0.1:" + std::to_string(spare), &error));
    ASSERT_TRUE(lines_configure("--port-b", "none", &error));
    std::string report;
    EXPECT_FALSE(lines_open_all(&report));
    lines_reset_configuration();
    EXPECT_NE(report.find("port A: tcp:127.0.0.1:" + std::to_string(spare)), std::string::npos)
        << report;
    EXPECT_NE(report.find("refused"), std::string::npos) << report;
    EXPECT_EQ(report.find('\n'), report.size() - 1) << report;
    EXPECT_FALSE(line_modem(LinePort::a).dcd);
}

}  // namespace
