// The board's shortcuts for the program's serial routine: runs of received
// bytes handed over at once when each byte's interrupt would have been the
// only one, and transmit interrupts served without the routine's port
// accesses. The same streams with the shortcuts and with the routine run
// for every interrupt must leave the same ring, counters, chip, controllers,
// screen and bytes on the line.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/chip2661.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/lines.h"
#include "platform/pic8259.h"
#include "terminal_support.h"
#include "tests/support/loopback.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/serial/time_base.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/terminal_mode.h"

namespace {

using namespace terminal_testing;
using namespace zemlar2;
using platform::LinePort;

constexpr uint8_t kXoff = 0x13;
constexpr uint8_t kXon = 0x11;

struct Stream {
    const char* name;
    std::string bytes;
    bool honor_xoff_xon;
    uint8_t wait_char;
    uint8_t transparent_line_end;
    uint8_t char_bits;
    bool peer_hangs_up;  // the far end closes after its bytes: the carrier drops
};

std::string text(size_t n, char first = 'a') {
    std::string out;
    for (size_t i = 0; out.size() < n; ++i)
        out += (i % 79 == 78) ? std::string("\r\n") : std::string(1, char(first + i % 26));
    out.resize(n);
    return out;
}

std::vector<Stream> streams() {
    std::string flow = text(300) + char(kXoff) + text(200, 'A') + char(kXon) + text(300);
    std::string waits = text(100) + "\x0d" + text(100) + "\x8d" + text(100);
    std::string high;
    for (int i = 0; i < 600; ++i) high += char(0x80 | (0x20 + i % 90));
    return {
        {"plain text", text(2000), false, 0, 0, 8, true},
        {"plain text, the call going on", text(2000), false, 0, 0, 8, false},
        {"XOFF and XON obeyed", flow, true, 0, 0, 8, true},
        {"XOFF and XON as data", flow, false, 0, 0, 8, true},
        {"line-end waits, transparent", waits, false, 0x0D, 1, 8, true},
        {"line-end waits, shown", waits, false, 0x0D, 0, 8, true},
        {"more than the ring holds", text(20000), true, 0, 0, 8, true},
        {"seven data bits", high + text(500), false, 0, 0, 7, true},
    };
}

// Everything the two roads must agree on.
struct Outcome {
    std::string ring;  // descriptor and storage
    uint16_t errors, overflows;
    uint8_t remote_xoff, waiting_line_end;
    platform::Chip2661 chip;
    platform::Pic8259 master, slave;
    std::vector<std::string> screen;
};

class ReceiveRuns : public TerminalBoard {
  protected:
    void TearDown() override {
        platform::board_receive_runs(true);
        if (peer >= 0) close(peer);
        if (listener >= 0) close(listener);
        TerminalBoard::TearDown();
    }

    Outcome run(const Stream& st, bool runs) {
        fresh();
        if (peer >= 0) close(peer);
        if (listener >= 0) close(listener);
        Settings& s = settings();
        s.honor_xoff_xon = st.honor_xoff_xon;
        s.xoff_in_char = kXoff;
        s.xon_in_char = kXon;
        s.wait_char = st.wait_char;
        s.transparent_line_end = st.transparent_line_end;
        s.char_bits = st.char_bits;
        s.echo_received = 0;
        s.plain_text_display = 1;
        platform::interrupts_enable(false);
        port_program();
        port_attach_interrupt();
        platform::board_receive_runs(runs);
        int port = 0;
        listener = loopback::listen_on_free_port(&port);
        EXPECT_GE(listener, 0);
        std::string error;
        EXPECT_TRUE(
            platform::line_open(LinePort::b, "tcp:127.0.0.1:" + std::to_string(port), &error))
            << error;
        peer = accept(listener, nullptr, nullptr);
        EXPECT_GE(peer, 0);
        // All of it waits in the socket before the machine looks.
        EXPECT_EQ(write(peer, st.bytes.data(), st.bytes.size()), ssize_t(st.bytes.size()));
        if (st.peer_hangs_up) shutdown(peer, SHUT_WR);
        platform::interrupts_enable(true);
        // Until nothing has changed for a while.
        SessionImage& img = session();
        int still = 0;
        for (int round = 0; round < 5000 && still < 50; ++round) {
            uint16_t in = img.remote_input.in;
            uint16_t lost = img.receive_overflows;
            delay_ms(10);
            still = (in == img.remote_input.in && lost == img.receive_overflows) ? still + 1 : 0;
        }
        platform::interrupts_enable(false);
        Outcome o;
        const RingBuffer& r = img.remote_input;
        o.ring.append(reinterpret_cast<const char*>(&r), sizeof r);
        for (uint16_t at = r.start; at != r.end; ++at) o.ring += char(segment_byte(at));
        o.errors = img.receive_errors;
        o.overflows = img.receive_overflows;
        o.remote_xoff = img.remote_xoff;
        o.waiting_line_end = img.waiting_line_end;
        o.chip = platform::board_chip(1);
        o.master = platform::board_master_pic();
        o.slave = platform::board_slave_pic();
        // Shown as terminal mode shows it.
        platform::interrupts_enable(true);
        uint8_t byte = 0;
        while (ring_get(img.remote_input, &byte)) show_received(byte);
        for (int row = 0; row < 24; ++row) o.screen.push_back(platform::console_row_text(row));
        return o;
    }

    int listener = -1;
    int peer = -1;
};

void expect_same_chip(const platform::Chip2661& a, const platform::Chip2661& b) {
    EXPECT_EQ(a.mode1, b.mode1);
    EXPECT_EQ(a.mode2, b.mode2);
    EXPECT_EQ(a.command, b.command);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.receive_holding, b.receive_holding);
    EXPECT_EQ(a.transmit_holding, b.transmit_holding);
    EXPECT_EQ(a.transmit_full, b.transmit_full);
    EXPECT_EQ(a.pointer, b.pointer);
    EXPECT_EQ(a.dcd, b.dcd);
    EXPECT_EQ(a.dsr, b.dsr);
}

void expect_same_pic(const platform::Pic8259& a, const platform::Pic8259& b) {
    EXPECT_EQ(a.irr, b.irr);
    EXPECT_EQ(a.isr, b.isr);
    EXPECT_EQ(a.imr, b.imr);
    EXPECT_EQ(a.read_isr, b.read_isr);
}

TEST_F(ReceiveRuns, RunsLeaveWhatAnInterruptPerByteLeaves) {
    for (const Stream& st : streams()) {
        SCOPED_TRACE(st.name);
        Outcome general = run(st, false);
        EXPECT_EQ(platform::board_shortcuts().bytes_in_runs, 0u);
        Outcome fast = run(st, true);
        // The runs were taken (else this would compare the general road with itself).
        // Past a full ring every byte goes the general road (it is lost).
        EXPECT_GT(platform::board_shortcuts().bytes_in_runs,
                  std::min<size_t>(st.bytes.size(), 2000) / 2);
        EXPECT_EQ(fast.ring, general.ring);
        EXPECT_EQ(fast.errors, general.errors);
        EXPECT_EQ(fast.overflows, general.overflows);
        EXPECT_EQ(fast.remote_xoff, general.remote_xoff);
        EXPECT_EQ(fast.waiting_line_end, general.waiting_line_end);
        expect_same_chip(fast.chip, general.chip);
        expect_same_pic(fast.master, general.master);
        expect_same_pic(fast.slave, general.slave);
        EXPECT_EQ(fast.screen, general.screen);
    }
}

TEST_F(ReceiveRuns, EveryByteArrivesOrCountsAsLost) {
    // The fixture's own check, so that the comparison above compares
    // something: a full ring keeps the first bytes and counts the rest.
    Outcome whole = run(streams()[0], true);
    EXPECT_EQ(whole.overflows, 0);
    EXPECT_NE(whole.screen[22], std::string(80, ' '));
    const Stream big = streams()[6];
    Outcome full = run(big, true);
    const RingBuffer& r = session().remote_input;
    EXPECT_EQ(full.overflows, big.bytes.size() - (r.end - r.start - 1u));
}

// What the peer has read of the line, until it has been quiet for a while.
std::string read_all(int fd) {
    std::string got;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) return got;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return got;
        got.append(buf, static_cast<size_t>(n));
    }
}

struct Sent {
    std::string line;  // what reached the far end
    std::string ring;
    uint16_t tx_pending;
    platform::Chip2661 chip;
    platform::Pic8259 master;
};

class TransmitTakes : public ReceiveRuns {
  protected:
    // Sends `text` with send_char on a TCP line while the peer's `reply`
    // arrives, on a scripted one (refusing for a while) when tcp is false.
    Sent send(const std::string& text, const std::string& reply, bool tcp, bool shortcuts) {
        fresh();
        if (peer >= 0) close(peer);
        if (listener >= 0) close(listener);
        peer = listener = -1;
        settings().honor_xoff_xon = 0;
        platform::board_receive_runs(shortcuts);
        if (tcp) {
            int port = 0;
            listener = loopback::listen_on_free_port(&port);
            std::string error;
            EXPECT_TRUE(
                platform::line_open(LinePort::b, "tcp:127.0.0.1:" + std::to_string(port), &error))
                << error;
            peer = accept(listener, nullptr, nullptr);
            EXPECT_EQ(write(peer, reply.data(), reply.size()), ssize_t(reply.size()));
        }
        platform::interrupts_enable(true);
        for (size_t i = 0; i < text.size(); ++i) {
            // A stalled far end for a moment: the chip holds a byte, the slot the next.
            if (!tcp && i == 10) platform::scripted_set_accepting(LinePort::b, false);
            if (!tcp && i == 12) {
                platform::scripted_set_accepting(LinePort::b, true);
                delay_ms(10);
            }
            send_char(static_cast<uint8_t>(text[i]));
        }
        delay_ms(100);
        platform::interrupts_enable(false);
        Sent out;
        out.line = tcp ? read_all(peer) : platform::scripted_take_sent(LinePort::b);
        const RingBuffer& r = session().remote_input;
        for (uint16_t at = r.start; at != r.end; ++at) out.ring += char(segment_byte(at));
        out.ring.append(reinterpret_cast<const char*>(&r), sizeof r);
        out.tx_pending = session().tx_pending;
        out.chip = platform::board_chip(1);
        out.master = platform::board_master_pic();
        return out;
    }
};

TEST_F(TransmitTakes, TheBoardSendsWhatTheRoutineSends) {
    struct Case {
        const char* name;
        std::string text, reply;
        bool tcp;
    };
    const Case cases[] = {
        {"scripted, stalled for a moment", text(300), "", false},
        {"tcp", text(3000), "", true},
        {"tcp, the far end talking meanwhile", text(3000), text(1500, 'A'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sent general = send(c.text, c.reply, c.tcp, false);
        EXPECT_EQ(platform::board_shortcuts().transmits_taken, 0u);
        Sent fast = send(c.text, c.reply, c.tcp, true);
        EXPECT_GT(platform::board_shortcuts().transmits_taken, c.text.size() / 2);
        EXPECT_EQ(fast.line, c.text);
        EXPECT_EQ(fast.line, general.line);
        EXPECT_EQ(fast.ring, general.ring);
        EXPECT_EQ(fast.tx_pending, general.tx_pending);
        expect_same_chip(fast.chip, general.chip);
        expect_same_pic(fast.master, general.master);
    }
}

}  // namespace
