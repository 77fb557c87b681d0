// Flow control, pacing, modem lines, break, the time base and the connect
// clock, on the virtual clock with a scripted line on port B.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/chip2661.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/idle.h"
#include "platform/usart8251.h"
#include "serial_line_support.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/serial/time_base.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace serial_support;
using namespace zemlar2;
using platform::LinePort;

// ---- A record of the line's outputs over virtual time ----

struct Sample {
    // Hundredths since midnight, not the monotonic count, so the difference of two samples holds
    // only while the day does not change between them.
    uint32_t at;
    bool dtr, rts, brk;
};
// Grows only when an output changes. For a line that drops and comes back, entry 0 is the state
// before, entry 1 the drop and entry 2 the return.
std::vector<Sample> samples;
// The idle hook stays installed once added, so this flag is what stops the recording between
// tests.
bool sampling = false;
LinePort sampled = LinePort::b;

// Runs from the idle hook while virtual time passes. Tests also call it once after the action,
// since the last change may come after the last idle turn and would otherwise go unrecorded.
void sample_outputs() {
    if (!sampling) return;
    platform::LineOutputs o = platform::line_outputs(sampled);
    if (samples.empty() || samples.back().dtr != o.dtr || samples.back().rts != o.rts ||
        samples.back().brk != o.brk)
        samples.push_back(Sample{platform::clock_hundredths(), o.dtr, o.rts, o.brk});
}

// The hook is added once per process; a second copy would stay for later tests too. Port and flag
// are set before the first sample, which records the state the later changes are measured against.
void start_sampling(LinePort port) {
    static bool hooked = false;
    if (!hooked) platform::idle_add_hook(sample_outputs);
    hooked = true;
    samples.clear();
    sampled = port;
    sampling = true;
    sample_outputs();
}

// When each transmitted byte reached the line.
std::vector<uint64_t> sent_at;
// Peer callback for the scripted line. It keeps the monotonic time alone, so gaps between bytes
// can be taken by plain subtraction even over midnight.
void note_sent(LinePort, uint8_t) {
    sent_at.push_back(platform::clock_monotonic_hundredths());
}

// Fixture for port B with the settings applied. Its helpers move bytes in, out and through
// remote_input, so that a test can stop at an exact number of free bytes and ask
// check_buffer_levels what it does there.
class SerialFlow : public SerialBoard {
  protected:
    void SetUp() override {
        SerialBoard::SetUp();
        apply_setup_at_start();
        sampling = false;
    }
    // The recording stops and the byte callback is taken off before the base closes the board, so
    // neither carries over into the next test.
    void TearDown() override {
        sampling = false;
        platform::scripted_set_peer(LinePort::b, nullptr);
        SerialBoard::TearDown();
    }
    // Bytes arrive and the routine stores them.
    void receive(size_t count) {
        // The pump count grows with the number of bytes, with two rounds to spare; a fixed count
        // would leave part of a long run outside the ring.
        arrive(LinePort::b, std::string(count, 'x'));
        pump(static_cast<int>(count) + 2);
    }
    // What went out after the transmit interrupts ran.
    std::string sent() {
        // Taking the bytes also empties the record, so each call tells what went out since the
        // last one. An empty string means that the step just made sent nothing.
        pump(3);
        return platform::scripted_take_sent(LinePort::b);
    }
    // Takes bytes out of remote_input until `free` reaches the value.
    void drain_to_free(uint16_t free) {
        // Each byte taken frees one place, so the loop stops exactly at the value. An empty ring
        // fails the assertion and ends the loop instead of spinning, but it leaves this helper
        // only, not the calling test.
        uint8_t byte;
        while (session().remote_input.free < free)
            ASSERT_TRUE(ring_get(session().remote_input, &byte));
    }
};

// An empty ring of 2500 has 2499 bytes free, as one place stays unused. After 2249 bytes 250 are
// free and nothing is sent; one more gives 249 and the XOFF. Both limits are strict: 2300 free is
// still silent, 2301 brings the XON.
TEST_F(SerialFlow, XoffBelow250FreeAndXonAbove2300Free) {
    ASSERT_EQ(settings().remote_buffer_size, 2500);
    ASSERT_EQ(settings().save_xoff_xon, 1);
    receive(2249);
    ASSERT_EQ(session().remote_input.free, 250);
    check_buffer_levels();
    EXPECT_EQ(sent(), "");
    receive(1);
    check_buffer_levels();
    EXPECT_EQ(sent(), "\x13");
    EXPECT_EQ(session().hold_reasons, kHoldInputFull);
    EXPECT_EQ(session().xoff_sent, 1);
    // Between the two levels nothing more goes out, whatever arrives or leaves.
    receive(100);
    check_buffer_levels();
    drain_to_free(1000);
    check_buffer_levels();
    drain_to_free(2300);
    check_buffer_levels();
    EXPECT_EQ(sent(), "");
    drain_to_free(2301);
    check_buffer_levels();
    EXPECT_EQ(sent(), "\x11");
    EXPECT_EQ(session().hold_reasons, 0);
    EXPECT_EQ(session().xoff_sent, 0);
    // With no reason left to hold, a further check must not send a second XON.
    check_buffer_levels();
    EXPECT_EQ(sent(), "");
}

// The upper level lies 200 below the buffer size: 2300 for 2500 bytes, 800 for 1000. 249 free
// still brings the XOFF. The size is set before the buffers are laid out, and the characters sent
// are those from the settings.
TEST_F(SerialFlow, TheThresholdsFollowTheBufferSize) {
    settings().remote_buffer_size = 1000;
    settings().xoff_out_char = 'S';
    settings().xon_out_char = 'Q';
    lay_out_buffers(2500);
    receive(750);  // 249 free
    check_buffer_levels();
    EXPECT_EQ(sent(), "S");
    drain_to_free(800);
    check_buffer_levels();
    EXPECT_EQ(sent(), "");
    drain_to_free(801);
    check_buffer_levels();
    EXPECT_EQ(sent(), "Q");
}

// hold_reasons has one bit for each cause. The XOFF goes out when the first bit is set and the XON
// when the last is cleared, so the remote sees one pair however the causes overlap.
TEST_F(SerialFlow, OneXoffForTwoReasonsAndXonOnlyAfterBoth) {
    // Input nearly full, then a disk write; input released first.
    receive(2250);
    check_buffer_levels();
    EXPECT_EQ(sent(), "\x13");
    EXPECT_TRUE(hold_remote(kHoldDiskWrite, 1));  // nothing arrives for 500 ms
    EXPECT_EQ(session().hold_reasons, kHoldInputFull | kHoldDiskWrite);
    // 2499 free is an empty ring, far above the XON level, yet the disk write's bit still keeps
    // the XON back.
    drain_to_free(2499);
    check_buffer_levels();
    EXPECT_EQ(session().hold_reasons, kHoldDiskWrite);
    EXPECT_EQ(sent(), "");
    release_remote(kHoldDiskWrite);
    EXPECT_EQ(sent(), "\x11");
    // The other way round: the disk first, input full meanwhile, disk done first.
    EXPECT_FALSE(hold_remote(kHoldDiskWrite, 0));
    EXPECT_EQ(sent(), "\x13");
    // 2499 less 2250 leaves 249 free, so the input-full bit joins the disk's without a second
    // XOFF. Releasing the disk then sends nothing until the ring is drained.
    receive(2250);
    check_buffer_levels();
    release_remote(kHoldDiskWrite);
    EXPECT_EQ(sent(), "");
    drain_to_free(2499);
    check_buffer_levels();
    EXPECT_EQ(sent(), "\x11");
}

// The printer ring has 999 usable bytes, so 900 put in leave 99 free and the hold begins. As with
// the input, the upper limit is strict: 900 free keeps the hold and 901 ends it.
TEST_F(SerialFlow, PrinterBufferLevelsHoldTheRemoteToo) {
    for (int i = 0; i < 900; ++i) ring_put(session().printer_output, 'p');
    ASSERT_EQ(session().printer_output.free, 99);
    check_buffer_levels();
    EXPECT_EQ(sent(), "\x13");
    EXPECT_EQ(session().hold_reasons, kHoldPrinterFull);
    uint8_t byte;
    while (session().printer_output.free < 900) ring_get(session().printer_output, &byte);
    check_buffer_levels();
    EXPECT_EQ(sent(), "");
    ring_get(session().printer_output, &byte);
    check_buffer_levels();
    EXPECT_EQ(sent(), "\x11");
}

TEST_F(SerialFlow, HoldWaitsForTheLineToFallQuiet) {
    // Bytes keep arriving every 20 hundredths for two seconds.
    uint64_t now = platform::clock_monotonic_hundredths();
    for (int i = 1; i <= 10; ++i) platform::scripted_arrive(LinePort::b, now + 20u * i, "k");
    uint32_t start = platform::clock_hundredths();
    // Three half-second periods end at 150 hundredths. The bytes come 20 apart, up to 200, so no
    // period is quiet and the result is false.
    EXPECT_FALSE(hold_remote(kHoldDiskWrite, 3));  // still talking after 1.5 s
    EXPECT_GE(platform::clock_hundredths() - start, 150u);
    release_remote(kHoldDiskWrite);
    start = platform::clock_hundredths();
    EXPECT_TRUE(hold_remote(kHoldDiskWrite, 6));  // quiet from 2 s on
    uint32_t waited = platform::clock_hundredths() - start;
    EXPECT_GE(waited, 50u);
    // The second hold starts near 150 and the last byte comes at 200. If that byte spoils the
    // second half second, the third ends at 300, which is 150 of waiting and one for rounding.
    EXPECT_LE(waited, 151u);
}

// Of the mask only 0x02 (DTR) and 0x20 (RTS) count, so 0xFF becomes 0x22 and 0x01 becomes 0. A
// hold puts the masked lines at the level opposite to "send" and a release puts them back: with
// mask 0x02 and high meaning send, 0x22 goes to 0x20 and returns.
TEST_F(SerialFlow, OutgoingHandshakeMaskIsReducedInPlaceAndDropsItsBits) {
    struct Case {
        uint8_t mask, high, reduced, held, released;
    } kCases[] = {
        {0xFF, 0xFF, 0x22, 0x00, 0x22},  // both lines, high means send
        {0x02, 0xFF, 0x02, 0x20, 0x22},  // DTR only
        {0x22, 0x00, 0x22, 0x22, 0x00},  // low means send
        {0x01, 0xFF, 0x00, 0x22, 0x22},  // no usable bit: nothing changes
    };
    // With XOFF and XON switched off, the hold shows in the modem lines alone, and the check at
    // the end of each case finds no byte sent.
    settings().save_xoff_xon = 0;
    for (const Case& c : kCases) {
        platform::interrupts_enable(false);
        // The low-means-send case ends with both lines down, so without this the next case would
        // start from 0x00 instead of 0x22.
        port_program();  // command register back at the on-line pattern
        platform::interrupts_enable(true);
        settings().out_handshake_mask = c.mask;
        settings().out_handshake_high = c.high;
        EXPECT_EQ(settings().out_handshake_mask, c.mask);  // shown as entered until used
        hold_remote(kHoldDiskWrite, 0);
        EXPECT_EQ(settings().out_handshake_mask, c.reduced) << int(c.mask);
        EXPECT_EQ(platform::board_chip(1).command & 0x22, c.held) << int(c.mask);
        if (c.reduced) {
            EXPECT_EQ(session().handshake_dropped, 1);
        }
        release_remote(kHoldDiskWrite);
        EXPECT_EQ(platform::board_chip(1).command & 0x22, c.released) << int(c.mask);
        if (c.reduced) {
            EXPECT_EQ(session().handshake_dropped, 0);
        }
        EXPECT_EQ(platform::board_chip(1).command & 0x04, 0x04);  // the receiver stays on
        EXPECT_EQ(sent(), "");
    }
}

TEST_F(SerialFlow, IncomingHandshakeHoldsSendCharBack) {
    settings().in_handshake_mask = 0x80;  // DSR
    settings().in_handshake_high = 0xFF;
    platform::scripted_set_modem(LinePort::b, platform::ModemInputs{true, false, false});
    EXPECT_FALSE(clear_to_send());
    // No key is supplied to end the wait. The single "h" seen later also shows that this first one
    // was not kept back and sent afterwards.
    EXPECT_FALSE(testing_zemlar::call_with_keys({}, [] { send_char('h'); }));
    EXPECT_EQ(sent(), "");
    settings().in_handshake_high = 0x00;  // low means go
    EXPECT_TRUE(clear_to_send());
    settings().in_handshake_high = 0xFF;
    platform::scripted_set_modem(LinePort::b, platform::ModemInputs{true, true, false});
    EXPECT_TRUE(clear_to_send());
    send_char('h');
    EXPECT_EQ(sent(), "h");
    // An empty mask asks for no line at all, so sending is allowed even with all the modem inputs
    // low.
    settings().in_handshake_mask = 0;
    platform::scripted_set_modem(LinePort::b, platform::ModemInputs{false, false, false});
    EXPECT_TRUE(clear_to_send());
}

// 0x40 selects DCD and 0x80 DSR. With both selected one active line is enough: 0xC0 with DSR alone
// high is a carrier. An empty mask means that the carrier counts as present, and polarity 0x00
// makes a low line the active one.
TEST_F(SerialFlow, CarrierFollowsMaskAndPolarity) {
    struct Case {
        platform::ModemInputs modem;
        uint8_t mask, active_high;
        bool present;
    } kCases[] = {
        {{true, false, false}, 0x40, 0xFF, true},   {{false, true, false}, 0x40, 0xFF, false},
        {{false, false, false}, 0x40, 0x00, true},  {{true, true, false}, 0x40, 0x00, false},
        {{false, true, false}, 0x80, 0xFF, true},   {{false, false, false}, 0x00, 0xFF, true},
        {{false, false, false}, 0xC0, 0xFF, false}, {{false, true, false}, 0xC0, 0xFF, true},
    };
    for (const Case& c : kCases) {
        platform::scripted_set_modem(LinePort::b, c.modem);
        settings().carrier_mask = c.mask;
        settings().carrier_active_high = c.active_high;
        EXPECT_EQ(carrier_present(), c.present)
            << c.modem.dcd << c.modem.dsr << " " << int(c.mask) << " " << int(c.active_high);
    }
}

TEST_F(SerialFlow, CharacterDelayPacesEveryByte) {
    sent_at.clear();
    platform::scripted_set_peer(LinePort::b, note_sent);
    settings().char_delay_ms = 100;
    uint64_t start = platform::clock_monotonic_hundredths();
    for (int i = 0; i < 25; ++i) send_char(static_cast<uint8_t>('a' + i));
    ASSERT_EQ(sent_at.size(), 25u);
    // Never more than ten in any second.
    for (size_t i = 10; i < sent_at.size(); ++i) EXPECT_GE(sent_at[i] - sent_at[i - 10], 100u);
    // 25 bytes at 10 hundredths each make 250, so the delay is spent for every byte before
    // send_char returns, the first or last one included.
    EXPECT_GE(platform::clock_monotonic_hundredths() - start, 250u);
    // Without the delay they all go in the same hundredth.
    sent_at.clear();
    settings().char_delay_ms = 0;
    for (int i = 0; i < 25; ++i) send_char('z');
    pump(2);
    ASSERT_EQ(sent_at.size(), 25u);
    EXPECT_EQ(sent_at.back() - sent_at.front(), 0u);
}

// A set bit in hangup_mask keeps its line up, so 0x20 drops DTR alone. 0x0D has neither 0x02 nor
// 0x20 in it, so both lines drop as with 0x00.
TEST_F(SerialFlow, HangUpDropsDtrAndRtsForOneAndAHalfSeconds) {
    struct Case {
        uint8_t hangup_mask;
        bool dtr_down, rts_down;
    } kCases[] = {
        {0x00, true, true},
        {0x20, true, false},  // RTS kept up by the mask
        {0x0D, true, true},   // bits other than DTR and RTS are left alone
    };
    for (const Case& c : kCases) {
        settings().hangup_mask = c.hangup_mask;
        uint8_t before = platform::board_chip(1).command;
        start_sampling(LinePort::b);
        uint32_t start = platform::clock_hundredths();
        hang_up();
        sample_outputs();
        sampling = false;
        EXPECT_EQ(platform::board_chip(1).command, before) << int(c.hangup_mask);
        EXPECT_EQ(platform::line_outputs(LinePort::b).breaks, 0);
        // Three samples also prove that DTR and RTS move together; lines changed one after the
        // other with time between would give more.
        ASSERT_EQ(samples.size(), 3u) << int(c.hangup_mask);
        EXPECT_EQ(samples[1].dtr, !c.dtr_down);
        EXPECT_EQ(samples[1].rts, !c.rts_down);
        EXPECT_TRUE(samples[2].dtr && samples[2].rts);
        uint32_t down = samples[2].at - samples[1].at;
        EXPECT_GE(down, 150u);
        EXPECT_LE(down, 151u);
        EXPECT_GE(samples[1].at - start, 1u);  // after the 10 ms settling delay
    }
}

TEST_F(SerialFlow, BreakLastsOneSecondAndLeavesTheCommandAsItWas) {
    start_sampling(LinePort::b);
    send_break();
    sample_outputs();
    sampling = false;
    EXPECT_EQ(platform::line_outputs(LinePort::b).breaks, 1);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_TRUE(samples[1].brk);
    EXPECT_FALSE(samples[2].brk);
    EXPECT_GE(samples[2].at - samples[1].at, 100u);
    EXPECT_LE(samples[2].at - samples[1].at, 101u);
    EXPECT_EQ(platform::board_chip(1).command & platform::kCmd2661Break, 0);
    // The transmitter switched on for the break goes off with nothing to send.
    pump(2);
    // 0x26 is DTR and RTS (0x22) with the receiver (0x04); the transmitter's bit 0x01 is off. The
    // byte sent next shows that sending switches it on again.
    EXPECT_EQ(platform::board_chip(1).command, 0x26);
    send_char('.');
    EXPECT_EQ(sent(), ".");
}

// A delay is rounded up to whole hundredths: 1 ms takes one, 11 ms two. A day has 8,640,000 of
// them, so 8,639,950 plus 100 wraps to 50.
TEST(SerialTimeBase, DelayCountsHundredthsAcrossMidnight) {
    struct Case {
        uint32_t start;
        uint16_t ms;
        uint32_t end;
    } kCases[] = {
        {8'639'950, 1000, 50},  // 23:59:59.50 to 00:00:00.50
        {4'320'000, 0, 4'320'000},  {4'320'000, 1, 4'320'001},    {4'320'000, 10, 4'320'001},
        {4'320'000, 11, 4'320'002}, {4'320'000, 1500, 4'320'150}, {8'639'999, 10, 0},
    };
    for (const Case& c : kCases) {
        platform::clock_use_virtual(c.start, platform::DosDate{2026, 12, 31, 4});
        EXPECT_EQ(time_of_day_hundredths(), c.start);
        delay_ms(c.ms);
        EXPECT_EQ(time_of_day_hundredths(), c.end) << c.start << " + " << c.ms;
    }
    platform::clock_use_virtual(8'639'990, platform::DosDate{2026, 12, 31, 4});
    uint32_t mark = time_of_day_hundredths();
    platform::clock_advance(35);
    // 35 hundredths are three whole tenths, the rest cut off. The day ended in between, so a plain
    // subtraction of the two times would have gone wrong.
    EXPECT_EQ(tenths_since(mark), 3);
    EXPECT_EQ(time_of_day_hundredths(), 25u);
}

TEST(SerialTimeBase, TimeOfDayIsHoursMinutesSecondsHundredths) {
    platform::clock_use_virtual(((13 * 60 + 7) * 60 + 42) * 100 + 9,
                                platform::DosDate{2026, 1, 2, 5});
    platform::DosTime t = platform::dos_get_time();
    EXPECT_EQ(t.hours, 13);
    EXPECT_EQ(t.minutes, 7);
    EXPECT_EQ(t.seconds, 42);
    EXPECT_EQ(t.hundredths, 9);
    EXPECT_EQ(time_of_day_hundredths(), ((13u * 60 + 7) * 60 + 42) * 100 + 9);
}

// ---- The connect clock on the 25th line ----

class SerialClock : public SerialFlow {
  protected:
    // Runs the clock as the waits of the program do, once a hundredth.
    void run_for(uint32_t hundredths) {
        // The end is set on the monotonic clock, as the time of day would wrap at midnight and the
        // loop would run on. The update after the loop lets the clock see the last hundredth.
        uint64_t end = platform::clock_monotonic_hundredths() + hundredths;
        while (platform::clock_monotonic_hundredths() < end) {
            update_connect_clock();
            delay_ms(10);
        }
        update_connect_clock();
    }
    void carrier(bool on) {
        platform::scripted_set_modem(LinePort::b, platform::ModemInputs{on, true, true});
    }
    std::string shown() { return testing_zemlar::console_row(24).substr(74, 6); }
    // Column 77 is the colon of the six-character field that starts at 74, a cell that is drawn
    // whatever the count.
    bool reverse() { return platform::console_screen().cells[24][77].reverse; }
};

// The count moves in steps of five, so 12 seconds show as ten. After 600 more the carrier has
// lasted 612 seconds, and both the display and connect_seconds stand at 610.
TEST_F(SerialClock, TwelveSecondsOfCarrierShowTen) {
    carrier(true);
    run_for(1);
    EXPECT_EQ(shown(), "  0:00");
    EXPECT_TRUE(reverse());
    run_for(1199);
    EXPECT_EQ(shown(), "  0:10");
    EXPECT_TRUE(reverse());
    EXPECT_EQ(session().clock_state, 1);
    // Long connections: minutes and seconds, stepping by five without drift.
    run_for(60'000);
    EXPECT_EQ(shown(), " 10:10");
    EXPECT_EQ(session().connect_seconds, 610);
}

// At the loss the count takes in the odd seconds, 10 becoming 12. The carrier is back within the
// grace period, so the two seconds without it count too, giving 14. Steps of five then go on from
// there, to 19 rather than to a multiple of five.
TEST_F(SerialClock, AShortLossAddsTheWholeSecondsAndCountingGoesOn) {
    carrier(true);
    run_for(1200);
    carrier(false);
    run_for(200);
    EXPECT_EQ(session().clock_state, 2);
    EXPECT_EQ(session().connect_seconds, 12);
    EXPECT_EQ(shown(), "  0:10");  // not redrawn while the grace period runs
    EXPECT_TRUE(reverse());
    carrier(true);
    run_for(1);
    EXPECT_EQ(session().clock_state, 1);
    EXPECT_EQ(session().connect_seconds, 14);
    run_for(500);
    EXPECT_EQ(session().connect_seconds, 19);
    EXPECT_EQ(shown(), "  0:19");
    EXPECT_TRUE(reverse());
}

// Three seconds without carrier are still within the grace period, three and a half are past it.
// The time lost is then not added: the count stays at 12 and is kept on the screen until the next
// carrier starts from zero.
TEST_F(SerialClock, ALongLossLeavesTheCountInNormalVideoAndTheNextCallStartsAtZero) {
    carrier(true);
    run_for(1200);
    carrier(false);
    run_for(300);
    EXPECT_EQ(session().clock_state, 2);
    run_for(50);
    EXPECT_EQ(session().clock_state, 0);
    EXPECT_EQ(shown(), "  0:12");
    EXPECT_FALSE(reverse());
    run_for(1000);
    EXPECT_EQ(shown(), "  0:12");
    carrier(true);
    run_for(1);
    EXPECT_EQ(shown(), "  0:00");
    EXPECT_TRUE(reverse());
    EXPECT_EQ(session().connect_seconds, 0);
}

TEST_F(SerialClock, WithoutCarrierDetectionTheClockAlwaysRunsInNormalVideo) {
    settings().carrier_mask = 0;
    carrier(false);
    run_for(1);
    EXPECT_EQ(session().clock_state, 1);
    EXPECT_EQ(shown(), "  0:00");
    EXPECT_FALSE(reverse());
    run_for(600);
    EXPECT_EQ(shown(), "  0:05");
    EXPECT_FALSE(reverse());
}

TEST_F(SerialClock, TheClockCountsAcrossMidnight) {
    // The clock is moved before the carrier comes up, so that the call's start and end fall on
    // different days.
    platform::clock_use_virtual(8'639'000, platform::DosDate{2026, 12, 31, 4});
    carrier(true);
    run_for(2000);  // ten seconds before midnight, ten after
    EXPECT_EQ(session().connect_seconds, 20);
    EXPECT_EQ(shown(), "  0:20");
}

// ---- The USART: hang-up does nothing, break through the shadow ----

class SerialFlowUsart : public ::testing::Test {
  protected:
    void SetUp() override {
        fresh_board(true);
        // Address and interrupt must be in the settings before they are applied, or the program
        // would be set up for the port they named before.
        settings().port_address = kUsartBase;
        settings().port_irq = kUsartIrq;
        apply_setup_at_start();
    }
    void TearDown() override {
        sampling = false;
        close_board();
    }
};

TEST_F(SerialFlowUsart, HangUpDoesNothingOnThisPort) {
    uint32_t start = platform::clock_hundredths();
    // Any port access would show in the trace. Together with the unchanged time this proves that
    // hang_up returns at once, without even the settling delay.
    platform::port_trace(true);
    hang_up();
    EXPECT_TRUE(platform::port_trace_take().empty());
    EXPECT_EQ(platform::clock_hundredths(), start);
    EXPECT_TRUE(platform::line_outputs(LinePort::usart).dtr);
}

TEST_F(SerialFlowUsart, BreakIsWrittenWithTheShadowAndTakenOffAfterASecond) {
    start_sampling(LinePort::usart);
    platform::port_trace(true);
    send_break();
    sample_outputs();
    sampling = false;
    std::vector<platform::PortAccess> trace = platform::port_trace_take();
    ASSERT_GE(trace.size(), 2u);
    // An 8251's command register cannot be read back, so the break bit 0x08 is added to the
    // remembered 0x27 and the whole byte written. Taking the break off writes 0x27 again; a lone
    // break bit would have dropped DTR and RTS.
    EXPECT_EQ(trace.front(), (platform::PortAccess{true, kUsartBase + 1, 0x27 | 0x08}));
    EXPECT_EQ(trace.back(), (platform::PortAccess{true, kUsartBase + 1, 0x27}));
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_GE(samples[2].at - samples[1].at, 100u);
    EXPECT_LE(samples[2].at - samples[1].at, 101u);
    EXPECT_EQ(platform::board_usart().command, 0x27);
}

}  // namespace
