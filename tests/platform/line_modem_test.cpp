// Modem lines through the chip's side of the line: dials to peer sockets of
// the test (telnet and raw), the escape, hang-ups, the phone book, failed
// dials, and callers on LISTEN that ring.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/lines.h"
#include "platform/phonebook.h"
#include "platform/process.h"
#include "tests/support/loopback.h"
#include "tests/support/monotonic.h"
#include "tests/support/telnet_codes.h"

namespace {

using namespace platform;

using monotonic::now_ms;
using namespace telnet_codes;

// What the modem offers a telnet server it dialled.
const std::string kClientOffers =
    kIac + kWill + kBinary + kIac + kWill + kSga + kIac + kDo + kBinary;
// And a caller it answered.
const std::string kServerOffers =
    kIac + kWill + kEcho + kIac + kWill + kSga + kIac + kWill + kBinary + kIac + kDo + kBinary;

std::string all_bytes() {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    return all;
}

std::string doubled_iac(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        out.push_back(c);
        if (c == '\xFF') out.push_back(c);
    }
    return out;
}

class ModemLine : public ::testing::Test {
  protected:
    void SetUp() override {
        server = loopback::listen_on_free_port(&server_port);
        ASSERT_GE(server, 0);
    }
    void TearDown() override {
        lines_close_all();
        lines_reset_configuration();
        for (int fd : sockets) close(fd);
        close(server);
        if (!book.empty()) unlink(book.c_str());
        clock_use_real();
    }
    // Port A gets the line, DTR up, the chip at 9600 bit/s.
    void open_line(const std::string& spec) {
        std::string error;
        ASSERT_TRUE(line_open(LinePort::a, spec, &error)) << error;
        LineOutputs o = line_outputs(LinePort::a);
        o.dtr = true;
        o.format.bit_rate = 9600;
        line_apply(LinePort::a, o);
        line_reprogrammed(LinePort::a);
    }
    void set_dtr(bool up) {
        LineOutputs o = line_outputs(LinePort::a);
        o.dtr = up;
        line_apply(LinePort::a, o);
    }
    void chip_send(const std::string& bytes) {
        for (char c : bytes) ASSERT_TRUE(line_send(LinePort::a, static_cast<uint8_t>(c)));
    }
    // Pumps the line until `done` or the real-time bound.
    bool pump_until(const std::function<bool()>& done, int milliseconds = 3000) {
        long long deadline = now_ms() + milliseconds;
        while (!done()) {
            if (now_ms() >= deadline) return false;
            line_pump(LinePort::a);
            usleep(300);
        }
        return true;
    }
    // What reaches the chip until it ends in `want` (or the bound).
    std::string chip_read_until(const std::string& want, int milliseconds = 3000) {
        std::string got;
        pump_until(
            [&] {
                uint8_t b, e;
                while (line_receive(LinePort::a, &b, &e)) got.push_back(static_cast<char>(b));
                return got.size() >= want.size() &&
                       got.compare(got.size() - want.size(), want.size(), want) == 0;
            },
            milliseconds);
        return got;
    }
    // Everything that reaches the chip within the time.
    std::string chip_read_for(int milliseconds) {
        return chip_read_until(std::string(1, '\0') + "never", milliseconds);
    }
    // The dial's connection, as the test's server takes it.
    int answer_dial() {
        int fd = -1;
        pump_until([&] {
            pollfd p{server, POLLIN, 0};
            if (poll(&p, 1, 0) == 1) fd = accept(server, nullptr, nullptr);
            return fd >= 0;
        });
        if (fd >= 0) sockets.push_back(fd);
        return fd;
    }
    // What a peer socket receives: `want` bytes, or up to its end (*ended).
    std::string peer_read(int fd, size_t want, bool* ended = nullptr) {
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
    bool peer_ends(int fd, std::string* got = nullptr) {
        bool ended = false;
        std::string text = peer_read(fd, SIZE_MAX, &ended);
        if (got) *got = text;
        return ended;
    }
    void peer_write(int fd, const std::string& bytes) {
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Dials the test's telnet server; its side of the call, past the offers.
    int dial_telnet() {
        chip_send("ATDT127.0.0.1:" + std::to_string(server_port) + "\r");
        int fd = answer_dial();
        EXPECT_GE(fd, 0);
        EXPECT_EQ(peer_read(fd, kClientOffers.size()), kClientOffers);
        // The server takes the binary mode both ways.
        peer_write(fd, kIac + kDo + kBinary + kIac + kWill + kBinary);
        EXPECT_NE(chip_read_until("CONNECT 9600\r\n").find("CONNECT 9600"), std::string::npos);
        return fd;
    }
    // The escape on the virtual clock: a second of quiet on either side.
    void escape() {
        clock_advance(110);
        chip_send("+++");
        line_pump(LinePort::a);
        clock_advance(110);
        EXPECT_EQ(chip_read_until("OK\r\n"), "\r\nOK\r\n");
    }
    int call(int port) {
        int fd = loopback::call(port);
        EXPECT_GE(fd, 0);
        sockets.push_back(fd);
        return fd;
    }
    void use_virtual_clock() { clock_use_virtual(0, DosDate{2024, 1, 1, 0}); }
    int server = -1;
    int server_port = 0;
    std::vector<int> sockets;
    std::string book;
};

TEST_F(ModemLine, DialsATelnetServerAndPassesEveryByteBothWays) {
    open_line("modem");
    EXPECT_EQ(line_modem(LinePort::a), (ModemInputs{false, true, true}));
    EXPECT_NE(lines_title().find("modem on hook"), std::string::npos) << lines_title();
    chip_send("ATE0\r");
    EXPECT_EQ(chip_read_until("OK\r\n"), "ATE0\r\r\nOK\r\n");
    int peer = dial_telnet();
    EXPECT_EQ(line_modem(LinePort::a), (ModemInputs{true, true, true}));
    EXPECT_NE(lines_title().find("connected to 127.0.0.1:" + std::to_string(server_port)),
              std::string::npos)
        << lines_title();
    peer_write(peer, doubled_iac(all_bytes()));
    EXPECT_EQ(chip_read_until(all_bytes().substr(200)), all_bytes());
    chip_send(all_bytes());
    EXPECT_EQ(peer_read(peer, 257), doubled_iac(all_bytes()));
    // The far end leaves: NO CARRIER, carrier off, commands again.
    close(peer);
    std::erase(sockets, peer);
    EXPECT_EQ(chip_read_until("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(line_modem(LinePort::a).dcd);
    chip_send("AT\r");
    EXPECT_EQ(chip_read_until("OK\r\n"), "\r\nOK\r\n");
}

TEST_F(ModemLine, EscapeKeepsTheCallAtoGoesBackAthHangsUp) {
    open_line("modem");
    use_virtual_clock();
    chip_send("ATE0\r");
    chip_read_until("OK\r\n");
    int peer = dial_telnet();
    // A + inside data is data, the whole of it.
    chip_send("a+++b");
    clock_advance(300);
    line_pump(LinePort::a);
    EXPECT_EQ(peer_read(peer, 5), "a+++b");
    escape();
    EXPECT_TRUE(line_modem(LinePort::a).dcd);
    EXPECT_NE(lines_title().find("command mode, call up"), std::string::npos) << lines_title();
    // What the far end sends meanwhile is no result: it is dropped, however much.
    std::string flood(200'000, 'F');
    for (size_t at = 0; at < flood.size();) {
        ssize_t n = send(peer, flood.data() + at, flood.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) at += static_cast<size_t>(n);
        line_pump(LinePort::a);
    }
    chip_send("ATS7?\r");
    EXPECT_EQ(chip_read_until("OK\r\n"), "\r\n050\r\n\r\nOK\r\n");
    EXPECT_EQ(chip_read_for(100), "");
    chip_send("ATO\r");
    EXPECT_EQ(chip_read_until("CONNECT 9600\r\n"), "\r\nCONNECT 9600\r\n");
    peer_write(peer, "back");
    EXPECT_EQ(chip_read_until("back"), "back");
    chip_send("on line");
    clock_advance(1);
    line_pump(LinePort::a);
    EXPECT_EQ(peer_read(peer, 7), "on line");
    escape();
    chip_send("ATH\r");
    EXPECT_EQ(chip_read_until("OK\r\n"), "\r\nOK\r\n");
    EXPECT_TRUE(peer_ends(peer));
    EXPECT_FALSE(line_modem(LinePort::a).dcd);
    EXPECT_NE(lines_title().find("on hook"), std::string::npos) << lines_title();
}

TEST_F(ModemLine, DialsAgainAfterAHangUp) {
    open_line("modem");
    use_virtual_clock();
    chip_send("ATE0\r");
    chip_read_until("OK\r\n");
    for (int call = 0; call < 3; ++call) {
        int peer = dial_telnet();
        peer_write(peer, "call " + std::to_string(call));
        EXPECT_EQ(chip_read_until("call " + std::to_string(call)), "call " + std::to_string(call));
        escape();
        chip_send("ATH\r");
        EXPECT_EQ(chip_read_until("OK\r\n"), "\r\nOK\r\n");
        EXPECT_TRUE(peer_ends(peer));
    }
}

// ATH and the next dial typed before the line had time to act on either:
// OK comes, the old call ends, the new one is made.
TEST_F(ModemLine, AHangUpAndADialAtOnce) {
    open_line("modem");
    use_virtual_clock();
    chip_send("ATE0\r");
    chip_read_until("OK\r\n");
    int first = dial_telnet();
    escape();
    chip_send("ATH\rATDT127.0.0.1:" + std::to_string(server_port) + "\r");
    EXPECT_EQ(chip_read_until("OK\r\n"), "\r\nOK\r\n");
    EXPECT_TRUE(peer_ends(first));
    int second = answer_dial();
    ASSERT_GE(second, 0);
    EXPECT_EQ(peer_read(second, kClientOffers.size()), kClientOffers);
    EXPECT_EQ(chip_read_until("CONNECT 9600\r\n"), "\r\nCONNECT 9600\r\n");
    peer_write(second, "second call");
    EXPECT_EQ(chip_read_until("second call"), "second call");
}

// The program holds its remote back (XOFF, its handshake): the call waits,
// the modem's own answers do not.
TEST_F(ModemLine, AHeldRemoteHoldsTheCallButNotTheModemsAnswers) {
    open_line("modem");
    use_virtual_clock();
    chip_send("ATE0\r");
    chip_read_until("OK\r\n");
    int peer = dial_telnet();
    line_hold(LinePort::a, true);
    peer_write(peer, "held back");
    EXPECT_EQ(chip_read_for(100), "");
    escape();
    chip_send("ATS12?\r");
    EXPECT_EQ(chip_read_until("OK\r\n"), "\r\n050\r\n\r\nOK\r\n");
    chip_send("ATH\r");
    EXPECT_EQ(chip_read_until("OK\r\n"), "\r\nOK\r\n");
    EXPECT_TRUE(peer_ends(peer));
    line_hold(LinePort::a, false);
}

TEST_F(ModemLine, DtrLowHangsUpAndTheModemAnswersAgainOnceItRises) {
    open_line("modem");
    use_virtual_clock();
    int peer = dial_telnet();
    // A blip is no hang-up.
    set_dtr(false);
    clock_advance(5);
    line_pump(LinePort::a);
    set_dtr(true);
    clock_advance(20);
    line_pump(LinePort::a);
    EXPECT_TRUE(line_modem(LinePort::a).dcd);
    // Main-menu item 9 holds it low for 1.5 s.
    set_dtr(false);
    for (int i = 0; i < 15; ++i) {
        clock_advance(10);
        line_pump(LinePort::a);
    }
    EXPECT_FALSE(line_modem(LinePort::a).dcd);
    EXPECT_TRUE(peer_ends(peer));
    set_dtr(true);
    EXPECT_EQ(chip_read_until("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
    chip_send("AT\r");
    EXPECT_EQ(chip_read_until("OK\r\n"), "AT\r\r\nOK\r\n");
}

TEST_F(ModemLine, PhoneBookNumbersDialTheirHostRawOrTelnet) {
    char name[] = "/tmp/modem-book-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    book = name;
    std::ofstream(book) << "# test numbers\n555-0100 127.0.0.1:" << server_port << " raw\n";
    std::string error;
    ASSERT_TRUE(lines_configure("--phonebook", book, &error)) << error;
    ASSERT_TRUE(detail::modem_read_phonebook(&error)) << error;
    // Read once, at start: the dial does not look at the file again.
    unlink(book.c_str());
    open_line("modem");
    chip_send("ATE0\r");
    chip_read_until("OK\r\n");
    chip_send("ATDT (555) 01-00\r");
    int peer = answer_dial();
    ASSERT_GE(peer, 0);
    EXPECT_EQ(chip_read_until("CONNECT 9600\r\n"), "\r\nCONNECT 9600\r\n");
    // Raw: no negotiation, 0xFF single both ways.
    peer_write(peer, all_bytes());
    EXPECT_EQ(chip_read_until(all_bytes().substr(200)), all_bytes());
    chip_send(all_bytes());
    EXPECT_EQ(peer_read(peer, 256), all_bytes());
    // A number the book does not have rings nowhere.
    chip_send("+");  // not an escape: data right after data
    EXPECT_EQ(peer_read(peer, 1, nullptr), "+");
}

// A phone book is read once, from a regular file of at most 1 MiB with
// lines of at most 255 characters; anything else is refused with the reason,
// at once: a FIFO without a writer, a device that never ends, a folder.
TEST(PhoneBook, OnlyABoundedRegularFileIsReadAndTheRestIsRefusedWithTheReason) {
    char folder_name[] = "/tmp/zemlar-book-XXXXXX";
    ASSERT_NE(mkdtemp(folder_name), nullptr);
    const std::string folder = folder_name;
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto file = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder + "/" + name, std::ios::binary) << text;
        return folder + "/" + name;
    };
    const std::string longest = "555 " + std::string(kPhonebookLongestLine - 4, 'h');
    struct Case {
        std::string file;
        std::string says;  // empty: read
    } cases[] = {
        {file("plain", "555-0100 127.0.0.1:2323 raw\n"), ""},
        {file("longest", longest + "\r\n" + longest), ""},
        {file("mebibyte", std::string(kPhonebookMostBytes, '\n')), ""},
        {file("empty", ""), ""},
        {file("long", "1 a\n" + longest + "h\n"),
         "line 2 has 256 characters; a line has at most 255"},
        {file("large", std::string(kPhonebookMostBytes + 1, '\n')), "larger than 1 MiB"},
        {"/dev/zero", "not a regular file but a device"},
        {fifo, "not a regular file but a FIFO"},
        {folder, "not a regular file but a folder"},
        {folder + "/missing", "No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string error;
        ASSERT_TRUE(lines_configure("--phonebook", c.file, &error)) << error;
        bool read = detail::modem_read_phonebook(&error);
        EXPECT_EQ(read, c.says.empty()) << c.file << ": " << error;
        if (read) continue;
        EXPECT_EQ(error.rfind("--phonebook " + c.file + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // A stop that comes while the book is read ends the read.
    platform::detail::pending_stop = SIGTERM;
    std::string text, why;
    EXPECT_FALSE(phonebook_read(folder + "/plain", &text, &why));
    EXPECT_EQ(why, "a signal came while it was read");
    stop_request_reset();
    EXPECT_TRUE(phonebook_read(folder + "/plain", &text, &why)) << why;
    EXPECT_EQ(text, "555-0100 127.0.0.1:2323 raw\n");
    lines_reset_configuration();
    std::filesystem::remove_all(folder);
}

TEST_F(ModemLine, DialsThatFailSayBusyOrNoCarrierAndNeverHang) {
    open_line("modem");
    chip_send("ATE0\r");
    chip_read_until("OK\r\n");
    long long began = now_ms();
    chip_send("ATDT127.0.0.1:" + std::to_string(loopback::unused_port()) + "\r");
    EXPECT_EQ(chip_read_until("BUSY\r\n"), "\r\nBUSY\r\n");
    chip_send("ATX2DT127.0.0.1:" + std::to_string(loopback::unused_port()) + "\r");
    EXPECT_EQ(chip_read_until("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
    chip_send("ATDTno-such-host.invalid\r");
    EXPECT_EQ(chip_read_until("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
    chip_send("ATDT5551234\r");  // no phone book
    EXPECT_EQ(chip_read_until("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
    EXPECT_LT(now_ms() - began, 3000);
    EXPECT_FALSE(line_modem(LinePort::a).dcd);
    // A modem without LISTEN answers nobody.
    chip_send("ATA\r");
    EXPECT_EQ(chip_read_until("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
    chip_send("AT\r");
    EXPECT_EQ(chip_read_until("OK\r\n"), "\r\nOK\r\n");
}

class ModemListen : public ModemLine {
  protected:
    void open_listening() {
        port = loopback::unused_port();
        open_line("modem:" + std::to_string(port));
        use_virtual_clock();
        chip_send("ATE0\r");
        chip_read_until("OK\r\n");
    }
    int port = 0;
};

TEST_F(ModemListen, ACallerRingsUntilAtaAnswersAndASecondOneIsBusy) {
    open_listening();
    int caller = call(port);
    EXPECT_EQ(chip_read_until("RING\r\n"), "\r\nRING\r\n");
    EXPECT_NE(lines_title().find("ringing"), std::string::npos) << lines_title();
    EXPECT_FALSE(line_modem(LinePort::a).dcd);
    // While it rings, another caller is told the line is busy.
    int other = call(port);
    std::string told;
    EXPECT_TRUE(peer_ends(other, &told));
    EXPECT_NE(told.find("busy"), std::string::npos) << told;
    clock_advance(kModemRingHundredths);
    EXPECT_EQ(chip_read_until("RING\r\n"), "\r\nRING\r\n");
    chip_send("ATA\r");
    EXPECT_EQ(chip_read_until("CONNECT 9600\r\n"), "\r\nCONNECT 9600\r\n");
    EXPECT_TRUE(line_modem(LinePort::a).dcd);
    EXPECT_EQ(peer_read(caller, kServerOffers.size()), kServerOffers);
    peer_write(caller, "hello");
    EXPECT_EQ(chip_read_until("hello"), "hello");
    int third = call(port);
    EXPECT_TRUE(peer_ends(third, &told));
    EXPECT_NE(told.find("busy"), std::string::npos) << told;
    EXPECT_TRUE(line_modem(LinePort::a).dcd);
    close(caller);
    std::erase(sockets, caller);
    EXPECT_EQ(chip_read_until("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(line_modem(LinePort::a).dcd);
}

// A caller held for the program who floods and hangs up ends the call at
// once: NO CARRIER, nothing of his flood reaches the chip, the line tells of
// the call's end, and the next caller rings instead of being told the line
// is busy.
TEST_F(ModemListen, AHeldCallerWhoFloodsAndHangsUpEndsTheCallAtOnce) {
    open_listening();
    int caller = call(port);
    EXPECT_EQ(chip_read_until("RING\r\n"), "\r\nRING\r\n");
    chip_send("ATA\r");
    EXPECT_EQ(chip_read_until("CONNECT 9600\r\n"), "\r\nCONNECT 9600\r\n");
    EXPECT_EQ(peer_read(caller, kServerOffers.size()), kServerOffers);
    EXPECT_FALSE(line_take_call_end(LinePort::a));
    line_hold(LinePort::a, true);
    peer_write(caller, std::string(20000, 'x'));
    EXPECT_EQ(chip_read_for(50), "");
    close(caller);
    std::erase(sockets, caller);
    int next = call(port);
    EXPECT_EQ(chip_read_until("RING\r\n"), "\r\nNO CARRIER\r\n\r\nRING\r\n");
    EXPECT_TRUE(line_take_call_end(LinePort::a));
    EXPECT_FALSE(line_modem(LinePort::a).dcd);
    line_hold(LinePort::a, false);
    pollfd p{next, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "the next caller was turned away";
}

TEST_F(ModemListen, S0AnswersAfterItsRingsAndACallerThatLeavesStopsThem) {
    open_listening();
    chip_send("ATS0=2\r");
    chip_read_until("OK\r\n");
    int caller = call(port);
    EXPECT_EQ(chip_read_until("RING\r\n"), "\r\nRING\r\n");
    EXPECT_EQ(chip_read_for(50), "");
    clock_advance(kModemRingHundredths);
    EXPECT_EQ(chip_read_until("CONNECT 9600\r\n"), "\r\nRING\r\n\r\nCONNECT 9600\r\n");
    EXPECT_EQ(peer_read(caller, kServerOffers.size()), kServerOffers);
    chip_send("+++");  // no quiet before it: data
    clock_advance(1);
    line_pump(LinePort::a);
    EXPECT_EQ(peer_read(caller, 3), "+++");
    close(caller);
    std::erase(sockets, caller);
    chip_read_until("NO CARRIER\r\n");
    // A caller that hangs up while it rings: no more rings.
    int leaver = call(port);
    EXPECT_EQ(chip_read_until("RING\r\n"), "\r\nRING\r\n");
    close(leaver);
    std::erase(sockets, leaver);
    EXPECT_TRUE(pump_until([] { return lines_title().find("on hook") != std::string::npos; }))
        << lines_title();
    clock_advance(3 * kModemRingHundredths);
    EXPECT_EQ(chip_read_for(50), "");
}

}  // namespace
