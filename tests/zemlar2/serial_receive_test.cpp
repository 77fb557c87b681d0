// The interrupt routines' rules, through real interrupts from the chip models
// fed by scripted lines.
#include <gtest/gtest.h>

#include <string>

#include "platform/chip2661.h"
#include "platform/cpu.h"
#include "platform/pic8259.h"
#include "platform/usart8251.h"
#include "serial_line_support.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace serial_support;
using namespace zemlar2;
using platform::LinePort;

// Port B (the DEFAULT setup's) programmed and its routine installed.
class SerialReceive : public SerialBoard {
  protected:
    // The base SetUp comes first because apply_setup_at_start works on the board it makes ready.
    // Tests change settings() after this without applying the setup again, so they count on the
    // routine reading the current values as bytes come in.
    void SetUp() override {
        SerialBoard::SetUp();
        apply_setup_at_start();
    }
    // Bytes arrive and are all taken by the routine.
    void receive(const std::string& bytes) {
        arrive(LinePort::b, bytes);
        // The pump count follows the text, with two to spare: 256 bytes give pump(258).
        pump(static_cast<int>(bytes.size()) + 2);
        // A failed ASSERT in a helper leaves only the helper, so the calling test still goes on to
        // its own checks.
        ASSERT_EQ(platform::scripted_pending(LinePort::b), 0u);
    }
};

TEST_F(SerialReceive, BytesReachRemoteInputAsTheyArrived) {
    std::string all;
    // The counter is an int because an eight-bit one would wrap at 255 and the loop would not end.
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    // honor_xoff_xon keeps its starting value, which has to be off here: otherwise 0x11, 0x13,
    // 0x91 and 0x93 would be missing from the ring.
    settings().wait_char = 0;  // nothing taken out
    settings().transparent_line_end = 0;
    receive(all);
    EXPECT_EQ(ring_take(session().remote_input), all);
    EXPECT_EQ(session().receive_errors, 0);
    EXPECT_EQ(session().receive_overflows, 0);
    // A bit left in the in-service register would mean an interrupt without its end-of-interrupt,
    // and the 8259 would then hold back that level and the lower ones.
    EXPECT_EQ(platform::board_master_pic().isr, 0);
}

TEST_F(SerialReceive, InBandXoffAndXonAreTakenOutWhenHonoured) {
    settings().honor_xoff_xon = 1;
    struct Step {
        std::string bytes;
        int remote_xoff;
    } kSteps[] = {
        {"a\x13", 1},
        {"b", 1},
        {"\x11"
         "c",
         0},
        {"\x93", 1},  // parity bit set: still XOFF
        {"\x91"
         "d",
         0},
    };
    // The steps build on each other: "b" arrives while remote_xoff is 1 and is stored all the
    // same, and the flag falls only at the next XON. The split literals keep 'c' and 'd' from
    // being read as further hex digits of the escape.
    for (const Step& s : kSteps) {
        receive(s.bytes);
        EXPECT_EQ(session().remote_xoff, s.remote_xoff) << s.bytes;
    }
    // ring_text leaves the ring as it is, so these four characters come back in the ring_take at
    // the end.
    EXPECT_EQ(ring_text(session().remote_input), "abcd");
    // Other characters may be chosen.
    settings().xoff_in_char = 'S';
    settings().xon_in_char = 'Q';
    // 'x' is data, 'S' now stops the remote, and 0x13 has become an ordinary byte that is stored.
    receive("xS\x13");
    EXPECT_EQ(session().remote_xoff, 1);
    receive("Q");
    EXPECT_EQ(session().remote_xoff, 0);
    EXPECT_EQ(ring_take(session().remote_input), "abcdx\x13");
}

TEST_F(SerialReceive, XoffAndXonAreDataWhenNotHonoured) {
    settings().honor_xoff_xon = 0;
    // 0x93 must come back with its top bit still set: the seven-bit comparison may not alter what
    // is stored.
    receive(
        "\x13"
        "a\x93\x11");
    EXPECT_EQ(session().remote_xoff, 0);
    EXPECT_EQ(ring_take(session().remote_input),
              "\x13"
              "a\x93\x11");
}

TEST_F(SerialReceive, WaitCharClearsTheWaitAndTransparentLineEndKeepsItOut) {
    struct Case {
        uint8_t transparent;
        std::string bytes, stored;
    } kCases[] = {
        {0, "one\r", "one\r"},
        {1, "one\rtwo\x8d", "onetwo"},  // seven bits compared, also with the top bit
        {0x7F, "\r\r", ""},
    };
    // With the flag 0 the CR ends the wait but is stored. With 1, 0x8D & 0x7F is 0x0D, so both
    // line ends are dropped, the second after the wait was already over. 0x7F works as 1 does, so
    // the flag must be tested for non-zero.
    for (const Case& c : kCases) {
        ring_reset(session().remote_input);
        settings().wait_char = 0x0D;
        settings().transparent_line_end = c.transparent;
        session().waiting_line_end = 1;
        receive(c.bytes);
        EXPECT_EQ(session().waiting_line_end, 0) << c.bytes;
        EXPECT_EQ(ring_take(session().remote_input), c.stored) << c.bytes;
    }
    // Without the character the wait goes on.
    session().waiting_line_end = 1;
    receive("abc");
    EXPECT_EQ(session().waiting_line_end, 1);
}

TEST_F(SerialReceive, XoffIsTestedBeforeTheWaitCharacter) {
    settings().honor_xoff_xon = 1;
    // Both rules now match the same byte. XOFF uses it up, so the wait goes on.
    settings().wait_char = 0x13;
    session().waiting_line_end = 1;
    receive("\x13");
    EXPECT_EQ(session().remote_xoff, 1);
    EXPECT_EQ(session().waiting_line_end, 1);
}

TEST_F(SerialReceive, AFullRingCountsOverflowsAndNotErrors) {
    settings().remote_buffer_size = 1000;
    // The new size counts only once the buffers are laid out again, so this has to follow the
    // setting.
    lay_out_buffers(2500);
    std::string bytes;
    for (int i = 0; i < 1005; ++i) bytes.push_back(static_cast<char>('A' + i % 26));
    receive(bytes);
    EXPECT_EQ(session().remote_input.free, 0);
    // A ring of 1000 holds 999 bytes, so of 1005 the last 6 are dropped and counted. The oldest
    // bytes are the ones kept.
    EXPECT_EQ(session().receive_overflows, 6);
    EXPECT_EQ(session().receive_errors, 0);
    EXPECT_EQ(ring_take(session().remote_input), bytes.substr(0, 999));
    // Room again: the next byte is stored.
    receive("z");
    EXPECT_EQ(ring_take(session().remote_input), "z");
    // Emptying the ring makes room but does not reset the count.
    EXPECT_EQ(session().receive_overflows, 6);
}

TEST_F(SerialReceive, LineErrorsAreCountedOncePerInterruptAndReset) {
    const uint8_t kErrors[] = {platform::kStat2661Parity, platform::kStat2661Overrun,
                               platform::kStat2661Framing, platform::kStat2661Errors};
    uint16_t expected = 0;
    // The last value is the mask of the error bits together, and it too must add just one to the
    // count.
    for (uint8_t error : kErrors) {
        platform::scripted_inject_error(LinePort::b, error);
        // Tracing covers this one byte only, so a reset found below belongs to its interrupt.
        platform::port_trace(true);
        receive("e");
        std::vector<platform::PortAccess> trace = platform::port_trace_take();
        platform::port_trace(false);
        ++expected;
        EXPECT_EQ(session().receive_errors, expected) << int(error);
        EXPECT_EQ(platform::board_chip(1).status & platform::kStat2661Errors, 0) << int(error);
        EXPECT_EQ(ring_take(session().remote_input), "e");  // the character is kept
        // The reset is a read-modify-write of the command register.
        bool reset = false;
        // Writing back the value just read plus the reset bit keeps the other command bits as they
        // were, so the pair must be adjacent. The test i + 1 < size also copes with an empty
        // trace, where size - 1 would wrap.
        for (size_t i = 0; i + 1 < trace.size(); ++i)
            if (!trace[i].write && trace[i].port == 0xEF && trace[i + 1].write &&
                trace[i + 1].port == 0xEF &&
                trace[i + 1].value == (trace[i].value | platform::kCmd2661ResetError))
                reset = true;
        EXPECT_TRUE(reset) << int(error);
    }
    // A clean byte counts nothing.
    receive("ok");
    EXPECT_EQ(session().receive_errors, expected);
    EXPECT_EQ(session().receive_overflows, 0);
    // An error with a full ring counts both.
    settings().remote_buffer_size = 1000;
    // This also has to empty the ring, which still holds "ok": with those two left in, only 997 of
    // the 999 would fit and the overflow count would end at 3, not 1.
    lay_out_buffers(2500);
    receive(std::string(999, 'f'));
    platform::scripted_inject_error(LinePort::b, platform::kStat2661Framing);
    receive("g");
    EXPECT_EQ(session().receive_errors, expected + 1);
    EXPECT_EQ(session().receive_overflows, 1);
}

TEST_F(SerialReceive, TransmitGoesThroughThePendingSlot) {
    platform::interrupts_enable(true);
    // Five characters go through a slot for one: send_char waits while it is full, and the
    // transmit interrupt empties it.
    for (char c : std::string("hello")) send_char(static_cast<uint8_t>(c));
    pump(3);
    EXPECT_EQ(platform::scripted_take_sent(LinePort::b), "hello");
    EXPECT_EQ(session().tx_pending, kTxSlotEmpty);
    // Nothing pending: the routine switched the transmitter off.
    EXPECT_EQ(platform::board_chip(1).command & platform::kCmd2661TxEn, 0);
    // The whole value is compared, so that switching the transmitter off is seen to leave the
    // other command bits alone.
    EXPECT_EQ(platform::board_chip(1).command, 0x26);
    EXPECT_EQ(platform::board_master_pic().isr, 0);
}

TEST_F(SerialReceive, ReceivingTakesPrecedenceAndNothingIsLostBothWays) {
    std::string incoming(300, 'r');
    arrive(LinePort::b, incoming);
    std::string outgoing;
    // The outgoing text runs through the alphabet, so a swap would show as well as a loss. The
    // incoming bytes are all alike and show only a wrong count.
    for (int i = 0; i < 200; ++i) outgoing.push_back(static_cast<char>('a' + i % 26));
    for (char c : outgoing) send_char(static_cast<uint8_t>(c));
    pump(400);
    EXPECT_EQ(platform::scripted_take_sent(LinePort::b), outgoing);
    EXPECT_EQ(ring_take(session().remote_input), incoming);
}

TEST_F(SerialReceive, AStalledLineHoldsTheSlotAndLosesNothing) {
    platform::scripted_set_accepting(LinePort::b, false);
    send_char('1');
    send_char('2');  // the chip holds '1', the slot '2'
    EXPECT_EQ(session().tx_pending, '2');
    // A third waits in send_char until the slot empties: abandoned here.
    EXPECT_FALSE(testing_zemlar::call_with_keys({}, [] { send_char('3'); }));
    platform::scripted_set_accepting(LinePort::b, true);
    pump(4);
    EXPECT_EQ(platform::scripted_take_sent(LinePort::b), "12");
}

// ---- The slave-side routine on the USART ----

class SerialReceiveUsart : public ::testing::Test {
  protected:
    void SetUp() override {
        fresh_board(true);
        // The port settings must be in place before apply_setup_at_start, which programs the chip
        // they name.
        settings().port_address = kUsartBase;
        settings().port_irq = kUsartIrq;
        apply_setup_at_start();
    }
    void TearDown() override { close_board(); }
};

TEST_F(SerialReceiveUsart, ReceivesAppliesTheRulesAndResetsErrorsThroughTheShadow) {
    settings().honor_xoff_xon = 1;
    arrive(LinePort::usart, "u\x93v");
    pump(6);
    EXPECT_EQ(ring_take(session().remote_input), "uv");
    EXPECT_EQ(session().remote_xoff, 1);
    platform::scripted_inject_error(LinePort::usart, platform::kStat8251Overrun);
    platform::port_trace(true);
    arrive(LinePort::usart, "w");
    pump(3);
    std::vector<platform::PortAccess> trace = platform::port_trace_take();
    EXPECT_EQ(session().receive_errors, 1);
    EXPECT_EQ(ring_take(session().remote_input), "w");
    EXPECT_EQ(platform::board_usart().status & platform::kStat8251Errors, 0);
    bool reset = false;
    // The 8251 command register cannot be read back, so the reset is built from the shadow: 0x27
    // with 0x10 added is written as 0x37.
    for (const platform::PortAccess& a : trace)
        if (a.write && a.port == kUsartBase + 1 && a.value == (0x27 | 0x10)) reset = true;
    EXPECT_TRUE(reset);
    // The shadow (what the chip was told) is unchanged.
    EXPECT_EQ(statics().port.command_shadow, 0x27);
    EXPECT_EQ(platform::board_usart().command, 0x27);
}

TEST_F(SerialReceiveUsart, TransmitIsPolled) {
    for (char c : std::string("poll")) send_char(static_cast<uint8_t>(c));
    // There is no pump before this check: each character must have gone out by the time send_char
    // returns.
    EXPECT_EQ(platform::scripted_take_sent(LinePort::usart), "poll");
    EXPECT_EQ(session().tx_pending, kTxSlotEmpty);
}

}  // namespace
