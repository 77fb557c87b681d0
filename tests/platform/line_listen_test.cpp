// Lines that answer calls (tcp-listen, telnet-listen) against callers that
// are sockets of the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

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

// What a telnet-listen line offers each new caller.
const std::string kServerOffers =
    kIac + kWill + kEcho + kIac + kWill + kSga + kIac + kWill + kBinary + kIac + kDo + kBinary;

const std::string kBusy = "The line is busy";

class ListenLine : public ::testing::Test {
  protected:
    void TearDown() override {
        lines_close_all();
        for (int fd : callers) close(fd);
        clock_use_real();
    }
    // Port A listens on a free loopback port, DTR up as the ROM leaves it.
    void open_line(const char* kind) {
        port = loopback::unused_port();
        std::string error;
        ASSERT_TRUE(line_open(LinePort::a, std::string(kind) + ":" + std::to_string(port), &error))
            << error;
        set_dtr(true);
    }
    void set_dtr(bool up) {
        LineOutputs o = line_outputs(LinePort::a);
        o.dtr = up;
        line_apply(LinePort::a, o);
    }
    // A new caller, connected (it may still wait to be answered).
    int call() {
        int fd = loopback::call(port);
        EXPECT_GE(fd, 0);
        callers.push_back(fd);
        return fd;
    }
    void hang_up_caller(int fd) {
        close(fd);
        std::erase(callers, fd);
    }
    // Pumps the line until `done` or the real-time bound.
    bool pump_until(const std::function<bool()>& done, int milliseconds = 3000) {
        long long deadline = now_ms() + milliseconds;
        while (!done()) {
            if (now_ms() >= deadline) return false;
            line_pump(LinePort::a);
            usleep(500);
        }
        return true;
    }
    bool carrier_becomes(bool dcd) {
        return pump_until([&] {
            line_pump(LinePort::a);
            return line_modem(LinePort::a).dcd == dcd;
        });
    }
    // Pumps the line for a while, whatever happens.
    void pump_for(int milliseconds) {
        pump_until([] { return false; }, milliseconds);
    }
    // What the caller receives: `want` bytes, or up to its end (*ended) or the bound.
    std::string caller_read(int fd, size_t want, bool* ended = nullptr) {
        std::string got;
        if (ended) *ended = false;
        pump_until([&] {
            if (loopback::take_ready(fd, &got)) {
                if (ended) *ended = true;
                return true;
            }
            return got.size() >= want;
        });
        return got;
    }
    // Everything up to the caller's end; false when it did not end.
    bool caller_ends(int fd, std::string* got = nullptr) {
        bool ended = false;
        std::string text = caller_read(fd, SIZE_MAX, &ended);
        if (got) *got = text;
        return ended;
    }
    void caller_write(int fd, const std::string& bytes) {
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Data the line has received: `want` bytes or the bound.
    std::string line_read(size_t want) {
        std::string got;
        pump_until([&] {
            uint8_t b, e;
            while (got.size() < want && line_receive(LinePort::a, &b, &e))
                got.push_back(static_cast<char>(b));
            return got.size() >= want;
        });
        return got;
    }
    void line_write(const std::string& bytes) {
        for (char c : bytes) ASSERT_TRUE(line_send(LinePort::a, static_cast<uint8_t>(c)));
    }
    // The caller sends `bytes`, then its data reach the line, and back.
    void exchange(int fd, const std::string& bytes) {
        caller_write(fd, bytes);
        EXPECT_EQ(line_read(bytes.size()), bytes);
        line_write(bytes);
        EXPECT_EQ(caller_read(fd, bytes.size()), bytes);
    }
    // A caller answered by a telnet-listen line, past our offers.
    int telnet_caller() {
        int fd = call();
        EXPECT_TRUE(carrier_becomes(true));
        EXPECT_EQ(caller_read(fd, kServerOffers.size()), kServerOffers);
        return fd;
    }
    int port = 0;
    std::vector<int> callers;
};

std::string all_bytes() {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    return all;
}

TEST_F(ListenLine, AnswersACallerPassesEveryByteAndListensAgainWhenItGoes) {
    open_line("tcp-listen");
    // The set is on, nobody has called: what the chip sends is lost.
    EXPECT_EQ(line_modem(LinePort::a), (ModemInputs{false, true, true}));
    line_write("lost");
    line_pump(LinePort::a);
    int first = call();
    ASSERT_TRUE(carrier_becomes(true));
    EXPECT_EQ(line_modem(LinePort::a), (ModemInputs{true, true, true}));
    exchange(first, all_bytes());
    hang_up_caller(first);
    ASSERT_TRUE(carrier_becomes(false));
    EXPECT_EQ(line_modem(LinePort::a), (ModemInputs{false, true, true}));
    EXPECT_EQ(line_fd(LinePort::a), -1);
    int second = call();
    ASSERT_TRUE(carrier_becomes(true));
    exchange(second, "again");
}

TEST_F(ListenLine, ASecondCallerIsToldTheLineIsBusyAndTheFirstGoesOn) {
    open_line("telnet-listen");
    int first = telnet_caller();
    for (int i = 0; i < 3; ++i) {
        int other = call();
        std::string told;
        EXPECT_TRUE(caller_ends(other, &told));
        EXPECT_NE(told.find(kBusy), std::string::npos) << told;
        hang_up_caller(other);
    }
    EXPECT_TRUE(line_modem(LinePort::a).dcd);
    exchange(first, "still here");
}

TEST_F(ListenLine, DroppingDtrHangsUpTheCallerAndCallersWaitUntilItIsBack) {
    open_line("tcp-listen");
    clock_use_virtual(0, DosDate{2024, 1, 1, 0});
    int first = call();
    ASSERT_TRUE(carrier_becomes(true));
    // Kept down past 0.1 s (the rule of every network line): the caller is
    // let go.
    set_dtr(false);
    clock_advance(15);
    line_pump(LinePort::a);
    EXPECT_FALSE(line_modem(LinePort::a).dcd);
    EXPECT_TRUE(line_take_call_end(LinePort::a));
    EXPECT_TRUE(caller_ends(first));
    // On hook: a new caller waits, neither answered nor turned away.
    int second = call();
    pump_for(200);
    EXPECT_FALSE(line_modem(LinePort::a).dcd);
    pollfd p{second, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
    set_dtr(true);
    ASSERT_TRUE(carrier_becomes(true));
    exchange(second, "answered");
}

TEST_F(ListenLine, AnIdleMachineWakesForACaller) {
    open_line("tcp-listen");
    pump_for(20);
    // Two in a row: at most one of them can be a periodic check.
    ASSERT_FALSE(line_work(LinePort::a, true) == LineWork::pump &&
                 line_work(LinePort::a, true) == LineWork::pump);
    int fd = call();
    idle_wait();
    EXPECT_EQ(line_work(LinePort::a, true), LineWork::pump);
    EXPECT_EQ(line_work(LinePort::a, true), LineWork::pump);
    ASSERT_TRUE(carrier_becomes(true));
    exchange(fd, "awake");
}

TEST_F(ListenLine, TelnetOffersWhatAServerOffersAndAnAnsweringClientStartsNoLoop) {
    open_line("telnet-listen");
    int fd = telnet_caller();
    // An ordinary client agrees to everything offered: nothing more is said.
    caller_write(fd, kIac + kDo + kEcho + kIac + kDo + kSga + kIac + kDo + kBinary + kIac + kWill +
                         kBinary + "a");
    EXPECT_EQ(line_read(1), "a");
    line_write("b");
    EXPECT_EQ(caller_read(fd, 1), "b");
    // IAC doubled both ways; binary both ways, so CR goes as it is.
    caller_write(fd, "x" + kIac + kIac + "\r\ny");
    EXPECT_EQ(line_read(5), "x\xFF\r\ny");
    line_write("\xFF\r");
    EXPECT_EQ(caller_read(fd, 3), kIac + kIac + "\r");
}

TEST_F(ListenLine, TelnetAnswersACallersRequests) {
    open_line("telnet-listen");
    int fd = telnet_caller();
    struct Case {
        std::string request, answer;
    };
    const Case cases[] = {
        {kIac + kDo + kEcho, ""},  // answers to our offers
        {kIac + kDo + kSga, ""},
        {kIac + kWill + kBinary, ""},
        {kIac + kWill + kSga, kIac + kDo + kSga},      // the client's own offer
        {kIac + kWill + kSga, ""},                     // and again: no loop
        {kIac + kWill + kEcho, kIac + kDont + kEcho},  // the echo is ours
        {kIac + kWill + kTtype, kIac + kDont + kTtype},
        {kIac + kWill + kNaws, kIac + kDont + kNaws},
        {kIac + kDo + kTtype, kIac + kWont + kTtype},
        {kIac + kDo + '\x22', kIac + kWont + '\x22'},  // linemode
        {kIac + kDont + kEcho, kIac + kWont + kEcho},
        {kIac + kDont + kEcho, ""},
        {kIac + kDo + kEcho, kIac + kWill + kEcho},  // asked again
        {kIac + kWont + kBinary, kIac + kDont + kBinary},
        {kIac + kWont + kBinary, ""},
        {kIac + kDo + kBinary, ""},  // agreed when offered, still agreed
    };
    for (const Case& c : cases) {
        // The data byte after each request shows where its answer ends.
        caller_write(fd, c.request + ".");
        ASSERT_EQ(line_read(1), ".");
        line_write(".");
        std::string got = caller_read(fd, c.answer.size() + 1);
        EXPECT_EQ(got, c.answer + ".") << "request " << static_cast<int>(c.request[1] & 0xFF) << " "
                                       << static_cast<int>(c.request[2]);
    }
}

TEST_F(ListenLine, TelnetReturnFromANonBinaryClientIsOneCarriageReturn) {
    open_line("telnet-listen");
    int fd = telnet_caller();
    // The client refuses binary both ways.
    caller_write(fd, kIac + kDont + kBinary + kIac + kWont + kBinary + "a\r\nb\r" +
                         std::string(1, '\0') + "c\n\rd");
    EXPECT_EQ(line_read(8), "a\rb\rc\n\rd");
    line_write("\r");
    EXPECT_EQ(caller_read(fd, 2), std::string("\r\0", 2));
}

TEST_F(ListenLine, TelnetStartsAfreshForEachCaller) {
    open_line("telnet-listen");
    int first = telnet_caller();
    caller_write(first, kIac + kDo + kBinary + kIac + kWill + kBinary + "1");
    EXPECT_EQ(line_read(1), "1");
    hang_up_caller(first);
    ASSERT_TRUE(carrier_becomes(false));
    int second = telnet_caller();
    // Nothing agreed with this caller yet: a CR goes out as CR NUL.
    line_write("\r");
    EXPECT_EQ(caller_read(second, 2), std::string("\r\0", 2));
}

TEST_F(ListenLine, WhileTheProgramHoldsTheRemoteACallersFloodStaysInTheSocket) {
    open_line("tcp-listen");
    int fd = call();
    ASSERT_TRUE(carrier_becomes(true));
    line_hold(LinePort::a, true);
    std::string flood;
    std::mt19937 random(3);
    for (int i = 0; i < 20000; ++i) flood.push_back(static_cast<char>(random() & 0xFF));
    caller_write(fd, flood);
    pump_for(100);
    uint8_t b, e;
    EXPECT_FALSE(line_receive(LinePort::a, &b, &e));
    line_hold(LinePort::a, false);
    EXPECT_EQ(line_read(flood.size()), flood);
}

// A caller held for the program who floods and hangs up is let go at once,
// though the line never read what he sent: it tells of the call's end, the
// next caller is answered (not told the line is busy, also when he calls
// before the line has looked again) and nothing of the first reaches the
// chip.
TEST_F(ListenLine, AHeldCallerWhoFloodsAndHangsUpIsLetGoAndTheNextIsAnswered) {
    for (const char* kind : {"tcp-listen", "telnet-listen"})
        for (bool next_at_once : {false, true}) {
            SCOPED_TRACE(std::string(kind) + (next_at_once ? ", next caller at once" : ""));
            const bool telnet = std::string(kind) == "telnet-listen";
            open_line(kind);
            int first = telnet ? telnet_caller() : call();
            ASSERT_TRUE(carrier_becomes(true));
            EXPECT_FALSE(line_take_call_end(LinePort::a));
            line_hold(LinePort::a, true);
            caller_write(first, std::string(20000, 'x'));
            pump_for(50);
            hang_up_caller(first);
            int next = -1;
            if (next_at_once) {
                next = call();
            } else {
                ASSERT_TRUE(carrier_becomes(false));
                next = call();
            }
            ASSERT_TRUE(pump_until([] { return line_take_call_end(LinePort::a); }));
            EXPECT_FALSE(line_take_call_end(LinePort::a));
            ASSERT_TRUE(carrier_becomes(true));
            if (telnet) {
                EXPECT_EQ(caller_read(next, kServerOffers.size()), kServerOffers);
            }
            line_hold(LinePort::a, false);
            exchange(next, "the next caller");
            pump_for(20);
            uint8_t b, e;
            EXPECT_FALSE(line_receive(LinePort::a, &b, &e));
            lines_close_all();
        }
}

TEST_F(ListenLine, CallersThatMisbehaveLeaveTheLineListening) {
    open_line("telnet-listen");
    int fd = telnet_caller();
    // Garbage, then gone without an orderly end (a reset).
    std::string junk;
    std::mt19937 random(11);
    for (int i = 0; i < 100000; ++i) junk.push_back(static_cast<char>(random() & 0xFF));
    // Written as the line takes it, the machine taking whatever comes.
    size_t written = 0;
    ASSERT_TRUE(pump_until([&] {
        ssize_t n =
            send(fd, junk.data() + written, junk.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) written += static_cast<size_t>(n);
        uint8_t b, e;
        while (line_receive(LinePort::a, &b, &e)) {
        }
        return written == junk.size();
    }));
    linger abrupt{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    hang_up_caller(fd);
    ASSERT_TRUE(pump_until([] {
        uint8_t b, e;
        while (line_receive(LinePort::a, &b, &e)) {
        }
        return !line_modem(LinePort::a).dcd;
    }));
    // A crowd that calls and hangs up at once.
    for (int i = 0; i < 20; ++i) {
        int quick = call();
        setsockopt(quick, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
        hang_up_caller(quick);
        pump_for(2);  // the backlog is short
    }
    pump_for(300);
    ASSERT_FALSE(line_modem(LinePort::a).dcd);
    line_write("dropped while nobody is there");
    int last = telnet_caller();
    exchange(last, "ok");
}

TEST_F(ListenLine, AListenerThatCannotBeMadeIsAnOpenFailure) {
    int taken = 0;
    int holder = loopback::listen_on_free_port(&taken);
    ASSERT_GE(holder, 0);
    struct Case {
        std::string line, says;
    };
    const Case cases[] = {
        {"tcp-listen:" + std::to_string(taken),
         "port A: tcp-listen:" + std::to_string(taken) +
             ": cannot listen on 127.0.0.1:" + std::to_string(taken) + ": Address already in use"},
        // An address of no interface of this machine (TEST-NET-1).
        {"telnet-listen:192.0.2.1:" + std::to_string(taken),
         "cannot listen on 192.0.2.1:" + std::to_string(taken) + ": Cannot assign"},
    };
    for (const Case& c : cases) {
        std::string error;
        ASSERT_TRUE(lines_configure("--port-a", c.line, &error)) << error;
        ASSERT_TRUE(lines_configure("--port-b", "none", &error));
        std::string report;
        EXPECT_FALSE(lines_open_all(&report));
        lines_reset_configuration();
        EXPECT_NE(report.find(c.says), std::string::npos) << report;
        EXPECT_EQ(report.find('\n'), report.size() - 1) << report;
        EXPECT_EQ(line_modem(LinePort::a), ModemInputs{});
    }
    close(holder);
}

TEST(ListenAddress, OnlyLoopbackAddressesCountAsThisMachine) {
    struct Case {
        const char* address;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.1.2.3", true},
        {"127.255.255.255", true},
        {"::1", true},
        {"::ffff:127.0.0.1", true},
        {"0.0.0.0", false},
        {"::", false},
        {"128.0.0.1", false},
        {"10.0.0.1", false},
        {"192.168.1.20", false},
        {"126.255.255.255", false},
        {"::2", false},
        {"::ffff:10.0.0.1", false},
        {"fe80::1", false},
    };
    for (const Case& c : cases) {
        sockaddr_storage storage{};
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        if (inet_pton(AF_INET, c.address, &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
        } else {
            ASSERT_EQ(inet_pton(AF_INET6, c.address, &v6->sin6_addr), 1) << c.address;
            v6->sin6_family = AF_INET6;
        }
        EXPECT_EQ(detail::address_is_loopback(reinterpret_cast<sockaddr*>(&storage)), c.loopback)
            << c.address;
    }
}

TEST_F(ListenLine, OnlyALineOnAnAddressBeyondTheLoopbackIsToldOf) {
    struct Case {
        std::string address;
        bool told;
    };
    const Case cases[] = {
        {"", false}, {"127.0.0.1:", false}, {"localhost:", false}, {"0.0.0.0:", true}};
    for (const Case& c : cases) {
        std::string line = "tcp-listen:" + c.address + std::to_string(loopback::unused_port());
        std::string error;
        ASSERT_TRUE(line_open(LinePort::b, line, &error)) << error;
        EXPECT_EQ(lines_answering_others(), c.told ? "port B: " + line + "\n" : "") << line;
        line_close(LinePort::b);
    }
}

}  // namespace
