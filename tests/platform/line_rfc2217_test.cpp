// rfc2217 lines against a small server in the test that speaks the COM-PORT
// option: what the chip is programmed to reaches the far port as requests,
// the server's modem state reaches the chip, and nothing waits for a server
// that leaves a request unanswered or refuses the option.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/chip2661.h"
#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/lines.h"
#include "tests/platform/port_a_support.h"
#include "tests/support/loopback.h"
#include "tests/support/telnet_codes.h"

namespace {

using namespace platform;
using namespace telnet_codes;

using port_a::kA;
using port_a::kOnline;
using port_a::program;
constexpr char kComPort = '\x2C';

// Mode registers: 8N1, 7E1 and 8O2; rate codes 2400, 9600 and 19200.
constexpr uint8_t k8N1 = 0x4E, k7E1 = 0x7A, k8O2 = 0xDE;
constexpr uint8_t k2400 = 0x7B, k9600 = 0x7D, k19200 = 0x7E;

// One COM-PORT request or answer as it goes over the wire, IAC doubled.
std::string com(char code, const std::string& value) {
    std::string escaped;
    for (char c : value) {
        escaped.push_back(c);
        if (c == '\xFF') escaped.push_back(c);
    }
    return kIac + kSb + kComPort + code + escaped + kIac + kSe;
}
// A rate as SET-BAUDRATE carries it.
std::string rate(uint32_t bits) {
    return std::string{static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
                       static_cast<char>(bits >> 8), static_cast<char>(bits)};
}
std::string control(char value) {
    return com('\x05', std::string(1, value));
}
std::string byte_request(char code, char value) {
    return com(code, std::string(1, value));
}
// The server's modem state notice.
std::string notify(uint8_t state) {
    return com('\x6B', std::string(1, static_cast<char>(state)));
}

// What the client sent, taken apart: the COM-PORT subnegotiations whole (as
// sent) and the data with IAC IAC undone; other commands are dropped.
struct Heard {
    std::vector<std::string> requests;
    std::string data;
};
Heard take_apart(const std::string& bytes) {
    Heard h;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\xFF') {
            h.data.push_back(bytes[i]);
            continue;
        }
        if (i + 1 >= bytes.size()) break;
        char verb = bytes[i + 1];
        if (verb == '\xFF') {
            h.data.push_back(verb);
            ++i;
        } else if (verb == kSb[0]) {
            size_t end = bytes.find(kIac + kSe, i);
            if (end == std::string::npos) break;
            h.requests.push_back(bytes.substr(i, end + 2 - i));
            i = end + 1;
        } else if (verb >= kWill[0] && verb <= kDont[0]) {
            i += 2;
        } else {
            ++i;
        }
    }
    return h;
}

const std::string kOffers = kIac + kWill + kBinary + kIac + kWill + kSga + kIac + kWill + kComPort +
                            kIac + kDo + kBinary + kIac + kDo + kSga;
const std::vector<std::string> kAllAtConnect = {
    byte_request('\x0B', '\xB0'),  // SET-MODEMSTATE-MASK: CD, DSR, CTS
    com('\x01', rate(9600)),       // the ROM's 9600 8N1
    byte_request('\x02', '\x08'),  // SET-DATASIZE
    byte_request('\x03', '\x01'),  // SET-PARITY none
    byte_request('\x04', '\x01'),  // SET-STOPSIZE 1
    control('\x08'),               // DTR on
    control('\x0B')};              // RTS on

class LineRfc2217 : public ::testing::Test {
  protected:
    void SetUp() override {
        listener = loopback::listen_on_free_port(&port, 4);
        ASSERT_GE(listener, 0);
        port_a::fresh_machine();
    }
    void TearDown() override {
        port_a::close_machine();
        if (peer >= 0) close(peer);
        close(listener);
        clock_use_real();
    }
    std::string spec() const { return "rfc2217:127.0.0.1:" + std::to_string(port); }
    // Opens the line; the server takes the call and the chip's (ROM) state
    // is applied. The client's offers are in `heard`.
    void open_line() {
        std::string error;
        ASSERT_TRUE(line_open(LinePort::a, spec(), &error)) << error;
        take_call();
        serve_until([] { return !line_fresh(LinePort::a); });
        // Receiver and transmitter on; DTR and RTS stay as the ROM left them.
        port_out(kA + 3, kOnline);
    }
    void take_call() {
        heard.clear();
        serve_until([&] {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 1) == 1) peer = accept(listener, nullptr, nullptr);
            return peer >= 0;
        });
        ASSERT_GE(peer, 0);
    }
    // The server agrees to everything the client offered and asked.
    void agree() {
        say(kIac + kDo + kComPort + kIac + kDo + kBinary + kIac + kDo + kSga + kIac + kWill +
            kBinary + kIac + kWill + kSga);
    }
    // The server agrees; the requests the client then sends at once, and
    // (once the chip's marker byte has come after them) nothing more.
    std::vector<std::string> agreed_requests() {
        heard.clear();
        agree();
        serve_until([&] { return take_apart(heard).requests.size() >= kAllAtConnect.size(); });
        std::vector<std::string> requests = take_apart(heard).requests;
        for (const std::string& more : requests_before_marker()) requests.push_back(more);
        return requests;
    }
    void say(const std::string& bytes) {
        ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Serves the machine, gathering what the server receives, until `done`
    // or the real-time bound.
    template <typename Done>
    bool serve_until(Done done, int milliseconds = 3000) {
        return port_a::serve_until(done, milliseconds, &received, [this] { listen_a_moment(); });
    }
    void listen_a_moment() {
        pollfd p{peer, POLLIN, 0};
        if (peer < 0 || poll(&p, 1, 1) != 1) return;
        char buf[512];
        ssize_t n = read(peer, buf, sizeof buf);
        if (n > 0) heard.append(buf, static_cast<size_t>(n));
        if (n == 0) peer_ended = true;
    }
    // The chip sends a marker byte; what the server heard before it.
    std::vector<std::string> requests_before_marker() {
        static char marker = 'a';
        marker = marker == 'z' ? 'a' : static_cast<char>(marker + 1);
        heard.clear();
        port_out(kA, static_cast<uint8_t>(marker));
        EXPECT_TRUE(serve_until([&] {
            return take_apart(heard).data.find(marker) != std::string::npos;
        })) << "marker "
            << marker;
        return take_apart(heard).requests;
    }
    static uint8_t modem_bits() { return port_in(kA + 1) & (kStat2661Dcd | kStat2661Dsr); }
    bool modem_becomes(uint8_t bits) {
        return serve_until([bits] { return modem_bits() == bits; });
    }
    int listener = -1;
    int peer = -1;
    int port = 0;
    std::string heard;     // bytes the server received
    std::string received;  // bytes the chip received
    bool peer_ended = false;
};

TEST_F(LineRfc2217, OffersTheOptionAndSendsEverythingOnceTheServerAgrees) {
    open_line();
    ASSERT_TRUE(serve_until([&] { return heard.size() >= kOffers.size(); }));
    EXPECT_EQ(heard, kOffers);
    EXPECT_TRUE(requests_before_marker().empty());  // nothing before DO COM-PORT-OPTION
    EXPECT_EQ(agreed_requests(), kAllAtConnect);
    program(k8N1, k9600);
    EXPECT_EQ(lines_title(), "port A " + spec() + " connected");
}

// Each programming of the port sends what changed, no more.
TEST_F(LineRfc2217, ProgrammingThePortSendsWhatChanged) {
    open_line();
    ASSERT_EQ(agreed_requests(), kAllAtConnect);
    struct Case {
        uint8_t mr1, mr2;
        std::vector<std::string> requests;
    };
    const Case kCases[] = {
        {k8N1, k19200, {com('\x01', rate(19200))}},
        {k7E1,
         k2400,
         {byte_request('\x02', '\x07'), byte_request('\x03', '\x03'), com('\x01', rate(2400))}},
        {k7E1, k2400, {}},
        {k8O2,
         k2400,
         {byte_request('\x02', '\x08'), byte_request('\x03', '\x02'),
          byte_request('\x04', '\x02')}},
    };
    for (const Case& c : kCases) {
        program(c.mr1, c.mr2);
        EXPECT_EQ(requests_before_marker(), c.requests)
            << std::hex << int(c.mr1) << " " << int(c.mr2);
    }
}

// DTR, RTS and break as SET-CONTROL; a hang-up tells the far port DTR is off
// and ends the call; DTR rising again calls again, and the new call is told
// everything afresh.
TEST_F(LineRfc2217, ControlsGoAsSetControlAndAHangUpReachesTheServer) {
    clock_use_virtual(0, DosDate{2024, 1, 1, 0});
    open_line();
    ASSERT_EQ(agreed_requests(), kAllAtConnect);
    const uint8_t no_rts = kOnline & ~kCmd2661Rts;
    struct Case {
        uint8_t command;
        std::vector<std::string> requests;
    };
    const Case kCases[] = {
        {no_rts, {control('\x0C')}},
        {kOnline, {control('\x0B')}},
        {kOnline | kCmd2661Break, {control('\x05')}},
        {kOnline, {control('\x06')}},
    };
    for (const Case& c : kCases) {
        port_out(kA + 3, c.command);
        EXPECT_EQ(requests_before_marker(), c.requests) << std::hex << int(c.command);
    }
    heard.clear();
    port_out(kA + 3, kCmd2661RxEn);  // DTR and RTS down: the hang-up
    clock_advance(20);
    ASSERT_TRUE(serve_until([&] { return peer_ended; }));
    EXPECT_EQ(take_apart(heard).requests,
              (std::vector<std::string>{control('\x09'), control('\x0C')}));
    EXPECT_EQ(modem_bits(), 0);
    close(peer);
    peer = -1;
    port_out(kA + 3, kOnline);
    take_call();
    EXPECT_EQ(agreed_requests(), kAllAtConnect);
    EXPECT_EQ(modem_bits(), kStat2661Dcd | kStat2661Dsr);
}

// The notified modem state is the chip's once the server has shown carrier;
// before that (a port whose modem lines are ignored reports them all off)
// the line has carrier while connected.
TEST_F(LineRfc2217, TheServersModemStateReachesTheChipOnceItShowedCarrier) {
    open_line();
    agree();
    const uint8_t both = kStat2661Dcd | kStat2661Dsr;
    struct Case {
        uint8_t state;
        uint8_t bits;
    };
    const Case kCases[] = {
        {0x00, both},          // all off, as from a local port: ignored
        {0xB0, both},          // CD, DSR, CTS on: followed from now on
        {0x30, kStat2661Dsr},  // CD off: no carrier
        {0x80, kStat2661Dcd},  // CD on, DSR off
        {0xFF, both},          // every bit (IAC doubled in the notice)
        {0x00, 0},
    };
    for (const Case& c : kCases) {
        say(notify(c.state));
        say("m");  // the notice has been taken once the chip has the byte after it
        received.clear();
        ASSERT_TRUE(serve_until([&] { return received == "m"; }));
        EXPECT_EQ(modem_bits(), c.bits) << std::hex << int(c.state);
    }
}

// Requests the server never answers (a port without modem lines takes no
// SET-CONTROL) are told once in the line's state; nothing waits for them.
TEST_F(LineRfc2217, AnUnansweredRequestIsToldOnceAndNothingWaits) {
    for (bool answers_control : {true, false}) {
        SCOPED_TRACE(answers_control);
        clock_use_virtual(0, DosDate{2024, 1, 1, 0});
        open_line();
        program(k8N1, k9600);
        ASSERT_EQ(agreed_requests(), kAllAtConnect);
        std::string answers = notify(0x00) + com('\x65', rate(9600)) +
                              byte_request('\x66', '\x08') + byte_request('\x67', '\x01') +
                              byte_request('\x68', '\x01');
        if (answers_control) answers += byte_request('\x69', '\x08') + byte_request('\x69', '\x0B');
        say(answers + "x");
        received.clear();
        ASSERT_TRUE(serve_until([&] { return received == "x"; }));
        const std::string line = "port A " + spec();
        clock_advance(400);
        serve_until([] { return false; }, 100);
        EXPECT_EQ(lines_title(), line + " connected");
        clock_advance(200);
        serve_until([] { return false; }, 100);
        EXPECT_EQ(lines_title(), line + (answers_control ? " connected"
                                                         : " connected; the server does not "
                                                           "answer SET-CONTROL"));
        // The line goes on: data both ways.
        say("y");
        received.clear();
        EXPECT_TRUE(serve_until([&] { return received == "y"; }));
        EXPECT_TRUE(requests_before_marker().empty());
        lines_close_all();
        close(peer);
        peer = -1;
    }
}

// A server that refuses the option leaves a telnet line, said once; the
// chip's programming then sends nothing and a break is the telnet BREAK.
TEST_F(LineRfc2217, ARefusingServerLeavesAPlainTelnetLine) {
    for (const std::string& refusal : {kIac + kDont + kComPort, kIac + kWont + kComPort}) {
        SCOPED_TRACE(int(refusal[1]));
        open_line();
        program(k8N1, k9600);
        say(refusal + kIac + kDont + kComPort + kIac + kWill + kBinary);
        ASSERT_TRUE(
            serve_until([&] { return lines_title().find("refused") != std::string::npos; }));
        EXPECT_EQ(lines_title(), "port A " + spec() +
                                     " connected; the server refused the COM-PORT option: a "
                                     "plain telnet line");
        program(k7E1, k19200);
        EXPECT_TRUE(requests_before_marker().empty());
        heard.clear();
        port_out(kA + 3, kOnline | kCmd2661Break);
        port_out(kA + 3, kOnline);
        port_out(kA, 'q');
        ASSERT_TRUE(serve_until([&] { return heard.find('q') != std::string::npos; }));
        EXPECT_EQ(heard, kIac + "\xF3" + "q");
        EXPECT_EQ(modem_bits(), kStat2661Dcd | kStat2661Dsr);
        lines_close_all();
        close(peer);
        peer = -1;
    }
}

// Every byte passes both ways, 0xFF included (IAC doubled on the wire), and
// a CR is a CR: the far port's data is binary.
TEST_F(LineRfc2217, EveryBytePassesBothWays) {
    open_line();
    ASSERT_EQ(agreed_requests(), kAllAtConnect);
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    std::string wire;
    for (char c : all) wire += c == '\xFF' ? kIac + kIac : std::string(1, c);
    say(wire);
    received.clear();
    ASSERT_TRUE(serve_until([&] { return received.size() >= all.size(); }, 10000));
    EXPECT_EQ(received, all);
    heard.clear();
    for (char c : all) {
        port_out(kA, static_cast<uint8_t>(c));
        serve_until([] { return (port_in(kA + 1) & kStat2661TxRdy) != 0; });
    }
    ASSERT_TRUE(serve_until([&] { return heard.size() >= wire.size(); }));
    EXPECT_EQ(heard, wire);
}

// Subnegotiations that are too long, cut short or garbled change nothing
// and the stream goes on; their bytes never reach the modem state.
TEST_F(LineRfc2217, LongAndGarbledSubnegotiationsAreDropped) {
    open_line();
    agree();
    say(notify(0xB0));  // the server has shown carrier: notices count from now on
    const std::string notice = kIac + kSb + kComPort + "\x6B";
    const std::string kBad[] = {
        notice + std::string(600, '\0'),                   // never ended: dropped at the bound
        notice + "\0" + kIac + "x",                        // IAC then neither SE nor IAC
        notice + kIac + kSe,                               // no value
        notice + std::string(12, '\0') + kIac + kSe,       // longer than a notice
        kIac + kSb + kTtype + "\x6B" + '\0' + kIac + kSe,  // another option's
    };
    for (const std::string& bad : kBad) {
        say(bad + kIac + "\xF1" + "k");  // a NOP, then data
        received.clear();
        ASSERT_TRUE(serve_until([&] { return received.find('k') != std::string::npos; }));
        EXPECT_EQ(modem_bits(), kStat2661Dcd | kStat2661Dsr) << bad.size();
    }
    say(notify(0x00) + "k");
    received.clear();
    ASSERT_TRUE(serve_until([&] { return received.find('k') != std::string::npos; }));
    EXPECT_EQ(modem_bits(), 0);
}

// A request's value holding 0xFF goes with the IAC doubled.
TEST(Rfc2217Request, IacInAValueIsDoubled) {
    auto line = std::make_unique<detail::HostLine>();
    const uint8_t value[] = {0x00, 0xFF, 0x4B, 0xFF};
    detail::rfc2217_request(line.get(), 1, value, sizeof value);
    EXPECT_EQ(line->out, kIac + kSb + kComPort + '\x01' + '\0' + kIac + kIac + "\x4B" + kIac +
                             kIac + kIac + kSe);
}

}  // namespace
