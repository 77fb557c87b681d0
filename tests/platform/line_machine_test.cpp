// The board with scripted lines: port decoding, interrupt delivery at
// service points, and the chips' traffic with their host lines.
#include <gtest/gtest.h>

#include <string>

#include "platform/chip2661.h"
#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/lines.h"
#include "platform/pic8259.h"
#include "platform/usart8251.h"

namespace {

using namespace platform;

// Drives an emulated board through its I/O ports and checks how the two serial chips, the
// interrupt controllers and the host lines act together. The fixture puts a scripted line on port
// B under a virtual clock, and each test plays both the program, with port writes and interrupt
// routines, and the far end of the line. A byte goes from the scripted line into the chip, raises
// a controller input, and reaches the routine when interrupts are enabled and the machine comes to
// a service point. The routines report through globals, which have to be cleared between tests.
// The last two tests leave the chips alone and check how line options are parsed.
constexpr uint16_t kB = 0xEC;  // port B's base

// What the test routines saw.
struct Seen {
    std::string received;
    int calls = 0;
    // Starts true so that a test expecting false passes just when the routine has run and found
    // the flag cleared.
    bool flag_during = true;
    uint8_t status = 0;
    std::string to_send;
    int nested_enables = 0;
};
// Global because an interrupt routine is a plain function with no argument to carry state; SetUp
// replaces it before each test.
Seen seen;

// The program's master-side routine in small: receive or feed the
// transmitter, reset errors, EOI.
void port_b_routine() {
    ++seen.calls;
    seen.flag_during = interrupts_enabled();
    uint8_t status = port_in(kB + 1);
    // Status bits are gathered over all calls, so an error seen with one byte still shows after
    // later calls and after the reset below.
    seen.status |= status;
    // One cause is served per call, receive before transmit. A transmitter that is ready as well
    // keeps its request and is served by a later call.
    if (status & kStat2661RxRdy) {
        seen.received.push_back(static_cast<char>(port_in(kB)));
    } else if (status & kStat2661TxRdy) {
        if (!seen.to_send.empty()) {
            port_out(kB, static_cast<uint8_t>(seen.to_send[0]));
            seen.to_send.erase(0, 1);
        } else {
            // With nothing left to send, the transmitter itself must be switched off: an enabled,
            // empty transmitter stays ready and would request again at once. The other command
            // bits are read back and kept, so DTR and RTS don't drop.
            port_out(kB + 3, static_cast<uint8_t>(port_in(kB + 3) & ~kCmd2661TxEn));
        }
    }
    if (status & kStat2661Errors)
        port_out(kB + 3, static_cast<uint8_t>(port_in(kB + 3) | kCmd2661ResetError));
    port_out(0xF2, 0x20);
}

// A routine that ends the interrupt and then enables interrupts itself.
void reentrant_routine() {
    ++seen.calls;
    // The EOI comes before the enable, so the input is free again and a request still standing can
    // be delivered inside interrupts_enable(true), nesting this routine in itself.
    port_out(0xF2, 0x20);
    ++seen.nested_enables;
    interrupts_enable(true);
    interrupts_enable(false);
}

// Gives each test a freshly reset board with a scripted line on port B. Interrupts are left for
// the test to enable once its routine and line are ready.
class CpuBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        seen = Seen{};
        // 360000 hundredths make an hour, so the clock starts at 2,880,000, eight in the morning,
        // and stands still until a test advances it.
        clock_use_virtual(8 * 360000, DosDate{2024, 3, 1, 0});
        lines_reset_configuration();
        machine_reset();
        scripted_attach(LinePort::b);
    }
    void TearDown() override {
        // Interrupts go off first so that no test routine is delivered while the lines and the
        // board are taken down.
        interrupts_enable(false);
        lines_close_all();
        lines_reset_configuration();
        machine_reset();
        clock_use_real();
    }
    // port_program for port B at 9600 8N1, then the vector and the mask.
    void program_port_b(InterruptRoutine routine) {
        // Interrupts stay off on return; the caller enables them after setting up its traffic.
        interrupts_enable(false);
        port_out(kB + 3, 0x22);
        // Reading the command register sets the chip back to its first mode register. Both mode
        // registers share port kB + 2, so without this read the next two writes could land in the
        // wrong order.
        port_in(kB + 3);
        port_out(kB + 2, 0x4E);
        port_out(kB + 2, 0x7D);
        port_out(kB + 3, 0x26);
        // Takes out any byte the receiver already holds, so it can't raise the first interrupt.
        port_in(kB);
        set_vector(0x45, code_address(routine));
        // Bit 5 of the mask belongs to vector 0x45. From the power-on mask, 0xFF & ~0x20 gives
        // 0xDF, the value other tests write directly.
        port_out(0xF3, static_cast<uint8_t>(port_in(0xF3) & ~0x20));
    }
    uint64_t now() { return clock_monotonic_hundredths(); }
};

TEST_F(CpuBoard, UnassignedPortsReadFFAndControllersPowerOnMasked) {
    EXPECT_EQ(port_in(0x10), 0xFF);
    EXPECT_EQ(port_in(0xE7), 0xFF);
    EXPECT_EQ(port_in(0xF4), 0xFF);
    // This and the next read are the controllers' mask registers: here 0xFF means all eight inputs
    // masked, not an empty port.
    EXPECT_EQ(port_in(0xF3), 0xFF);
    EXPECT_EQ(port_in(0xF1), 0xFF);
    // No USART configured: its usual addresses are empty.
    EXPECT_EQ(port_in(0x61), 0xFF);
}

TEST_F(CpuBoard, RomStateOfTheBuiltInChipsHasDtrAndRtsOn) {
    // Read for its side effect: it rewinds the mode register pointer, so the reads of kB + 2 below
    // give the first register and then the second.
    port_in(kB + 3);
    EXPECT_EQ(port_in(kB + 3), 0x22);
    EXPECT_EQ(port_in(kB + 2), 0x4E);
    EXPECT_EQ(port_in(kB + 2), 0x7D);
    EXPECT_TRUE(line_outputs(LinePort::b).dtr);
}

TEST_F(CpuBoard, VectorsStartAtTheRomAndCodeAddressesAreStable) {
    EXPECT_EQ(get_vector(0x45), (FarPointer{0x45, kRomSegment}));
    FarPointer p = code_address(port_b_routine);
    EXPECT_EQ(p, code_address(port_b_routine));
    EXPECT_NE(p, code_address(reentrant_routine));
    set_vector(0x45, p);
    EXPECT_EQ(get_vector(0x45), p);
    // A reset puts the vectors back to the ROM but keeps the addresses handed out for routines, so
    // a stored address stays valid across it.
    machine_reset();
    EXPECT_EQ(get_vector(0x45), (FarPointer{0x45, kRomSegment}));
    EXPECT_EQ(code_address(port_b_routine), p);
}

TEST_F(CpuBoard, ReceivedBytesAreDeliveredWithTheFlagCleared) {
    program_port_b(port_b_routine);
    scripted_arrive(LinePort::b, now(), "hi");
    // Nothing is delivered while interrupts are off.
    port_in(0x10);
    EXPECT_EQ(seen.calls, 0);
    interrupts_enable(true);
    // A service point brings in one character at most, so two bytes need two; the others are spare
    // and must deliver nothing more.
    for (int i = 0; i < 4; ++i) service_point();
    EXPECT_EQ(seen.received, "hi");
    EXPECT_FALSE(seen.flag_during);
    EXPECT_TRUE(interrupts_enabled());
    EXPECT_EQ(board_master_pic().isr, 0);
}

TEST_F(CpuBoard, BytesArriveAtTheirTimeOneAtATime) {
    program_port_b(port_b_routine);
    scripted_arrive(LinePort::b, now() + 50, "late");
    interrupts_enable(true);
    service_point();
    EXPECT_EQ(seen.received, "");
    // Moves the clock exactly to the arrival time: a byte is due at its hundredth, not after it.
    clock_advance(50);
    service_point();
    // One character per service point: the rest waits on the line.
    EXPECT_EQ(seen.received, "l");
    EXPECT_EQ(scripted_pending(LinePort::b), 3u);
    for (int i = 0; i < 3; ++i) service_point();
    EXPECT_EQ(seen.received, "late");
}

TEST_F(CpuBoard, MaskedInputWaitsAndNothingIsLost) {
    program_port_b(port_b_routine);
    port_out(0xF3, 0xFF);
    scripted_arrive(LinePort::b, now(), "abc");
    interrupts_enable(true);
    for (int i = 0; i < 10; ++i) service_point();
    EXPECT_EQ(seen.calls, 0);
    // The chip holds one character; the others wait on the host side.
    EXPECT_TRUE(board_chip(1).status & kStat2661RxRdy);
    EXPECT_EQ(scripted_pending(LinePort::b), 2u);
    port_out(0xF3, 0xDF);
    for (int i = 0; i < 5; ++i) service_point();
    EXPECT_EQ(seen.received, "abc");
}

TEST_F(CpuBoard, MissingEoiHoldsTheInputInService) {
    // Static because a lambda that becomes a plain function pointer can't capture a local; it is
    // set to 0 separately since a static outlives one run of the test.
    static int calls;
    calls = 0;
    program_port_b(+[] {
        ++calls;
        port_in(kB);  // takes the byte, no EOI
    });
    scripted_arrive(LinePort::b, now(), "xy");
    interrupts_enable(true);
    for (int i = 0; i < 5; ++i) service_point();
    // The first byte's interrupt is still in service on input 5, bit 0x20, and blocks further
    // requests from that input, so the second byte waits however many service points pass.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(board_master_pic().isr, 0x20);
    port_out(0xF2, 0x20);
    service_point();
    EXPECT_EQ(calls, 2);
}

TEST_F(CpuBoard, TransmitInterruptFeedsTheLineAndSwitchesTxEnOff) {
    program_port_b(port_b_routine);
    interrupts_enable(true);
    seen.to_send = "OK";
    // send_char: enable the transmitter with interrupts off, then on again.
    interrupts_enable(false);
    port_out(kB + 3, static_cast<uint8_t>(port_in(kB + 3) | kCmd2661TxEn));
    interrupts_enable(true);
    // By the end of this one service point the routine has run three times: for 'O', for 'K', and
    // once with an empty queue to clear TxEN. Unlike receiving, sending isn't held to one
    // character per service point.
    service_point();
    EXPECT_EQ(scripted_take_sent(LinePort::b), "OK");
    EXPECT_EQ(port_in(kB + 3) & kCmd2661TxEn, 0);
}

TEST_F(CpuBoard, AStalledLineKeepsTxRdyClearAndLosesNothing) {
    interrupts_enable(false);
    port_out(kB + 3, 0x27);
    scripted_set_accepting(LinePort::b, false);
    port_out(kB, 'a');
    EXPECT_EQ(port_in(kB + 1) & kStat2661TxRdy, 0);
    // Read twice to show that polling the status neither drops the waiting byte nor makes the chip
    // look ready.
    EXPECT_EQ(port_in(kB + 1) & kStat2661TxRdy, 0);
    scripted_set_accepting(LinePort::b, true);
    EXPECT_EQ(port_in(kB + 1) & kStat2661TxRdy, kStat2661TxRdy);
    EXPECT_EQ(scripted_take_sent(LinePort::b), "a");
}

TEST_F(CpuBoard, InjectedErrorReachesTheStatusAndIsReset) {
    program_port_b(port_b_routine);
    scripted_inject_error(LinePort::b, kStat2661Parity);
    scripted_arrive(LinePort::b, now(), "pq");
    interrupts_enable(true);
    for (int i = 0; i < 3; ++i) service_point();
    EXPECT_EQ(seen.received, "pq");
    EXPECT_TRUE(seen.status & kStat2661Parity);
    EXPECT_EQ(port_in(kB + 1) & kStat2661Errors, 0);
}

TEST_F(CpuBoard, ModemInputsAndOutputsFollowTheLine) {
    scripted_set_modem(LinePort::b, ModemInputs{true, false, true});
    interrupts_enable(true);
    service_point();
    EXPECT_EQ(port_in(kB + 1) & 0xC0, kStat2661Dcd);
    scripted_set_modem(LinePort::b, ModemInputs{false, true, true});
    service_point();
    EXPECT_EQ(port_in(kB + 1) & 0xC0, kStat2661Dsr);
    // hang_up: DTR and RTS down, then the on-line pattern again.
    port_out(kB + 3, 0x04);
    EXPECT_FALSE(line_outputs(LinePort::b).dtr);
    EXPECT_FALSE(line_outputs(LinePort::b).rts);
    port_out(kB + 3, 0x2D);  // break with transmit enable
    EXPECT_TRUE(line_outputs(LinePort::b).brk);
    EXPECT_EQ(line_outputs(LinePort::b).breaks, 1);
    port_out(kB + 3, 0x26);
    EXPECT_FALSE(line_outputs(LinePort::b).brk);
    EXPECT_TRUE(line_outputs(LinePort::b).dtr);
    port_out(kB + 3, 0x22);
    port_in(kB + 3);
    port_out(kB + 2, 0x5A);
    port_out(kB + 2, 0x7E);
    EXPECT_EQ(line_outputs(LinePort::b).format, (LineFormat{19200, 7, 'O', 1}));
}

TEST_F(CpuBoard, RoutineThatEnablesInterruptsDoesNotRecurseWithoutBound) {
    program_port_b(reentrant_routine);
    // Transmitter enabled and ready: the request never goes away.
    port_out(kB + 3, 0x27);
    // The routine never writes data, so the request stands and each enable inside it could deliver
    // again. Coming back from this call at all shows that the nesting is cut off; 1000 is just a
    // loose ceiling.
    interrupts_enable(true);
    EXPECT_LT(seen.calls, 1000);
    EXPECT_GT(seen.calls, 0);
    // The routine leaves with interrupts off, so the flag seen here is the interrupted program's,
    // restored on return.
    EXPECT_TRUE(interrupts_enabled());
}

TEST_F(CpuBoard, DefaultRomRoutineEndsTheInterrupt) {
    interrupts_enable(false);
    port_out(kB + 3, 0x27);                // transmit interrupt requested
    port_out(0xF3, 0xDF);                  // unmasked, vector left at the ROM
    interrupts_enable(true);               // the ROM routine runs and EOIs
    EXPECT_EQ(board_master_pic().isr, 0);  // nothing left in service
}

// ---- The USART on a slave input ----

constexpr uint16_t kU = 0x60;

std::string usart_received;
void usart_routine() {
    uint8_t status = port_in(kU + 1);
    if (status & kStat8251RxRdy) usart_received.push_back(static_cast<char>(port_in(kU)));
    port_out(0xF0, 0x20);
    // Selects the in-service register for the next read of 0xF0. The master gets its EOI just when
    // the slave has nothing else in service, so the slave has to be ended first.
    port_out(0xF0, 0x0B);
    if (port_in(0xF0) == 0) port_out(0xF2, 0x20);
}

TEST_F(CpuBoard, UsartDeliversThroughTheSlaveController) {
    std::string error;
    ASSERT_TRUE(lines_configure("--usart", "0x60=none,irq=5", &error)) << error;
    // The reset follows the option so that the board is set up with the USART, and the line is
    // attached after it, in the same order as SetUp.
    machine_reset();
    scripted_attach(LinePort::usart);
    usart_received.clear();
    interrupts_enable(false);
    // Three zeros bring the chip to where it expects a command, whatever state it was in, and 0x40
    // then resets it, so the next control write is taken as the mode.
    for (int b : {0x00, 0x00, 0x00, 0x40}) port_out(kU + 1, static_cast<uint8_t>(b));
    port_out(kU + 1, 0x4F);  // 64x, 8N1
    port_out(kU + 1, 0x27);  // TxEN DTR RxEN RTS
    EXPECT_EQ(line_outputs(LinePort::usart).format.bit_rate, 300);
    set_vector(0x4D, code_address(usart_routine));
    // Two masks must open: bit 3 of the master, where the slave is connected, and bit 5 of the
    // slave for irq=5. Either one left closed would hold the byte back.
    port_out(0xF3, static_cast<uint8_t>(port_in(0xF3) & ~0x08));
    port_out(0xF1, static_cast<uint8_t>(port_in(0xF1) & ~0x20));
    scripted_arrive(LinePort::usart, now(), "U!");
    interrupts_enable(true);
    for (int i = 0; i < 4; ++i) service_point();
    EXPECT_EQ(usart_received, "U!");
    EXPECT_EQ(board_master_pic().isr, 0);
    EXPECT_EQ(board_slave_pic().isr, 0);
    // Carrier of the line shows as DSR.
    EXPECT_EQ(port_in(kU + 1) & kStat8251Dsr, kStat8251Dsr);
    // Polled transmit.
    port_out(kU, 'T');
    EXPECT_EQ(scripted_take_sent(LinePort::usart), "T");
}

TEST_F(CpuBoard, UsartOptionSyntax) {
    std::string error;
    uint16_t base = 0;
    int irq = 0;
    EXPECT_FALSE(lines_usart(&base, &irq));
    EXPECT_TRUE(lines_configure("--usart", "3F8h=tcp:localhost:23", &error));
    EXPECT_TRUE(lines_usart(&base, &irq));
    EXPECT_EQ(base, 0x3F8);
    // No irq was given, so this is the default.
    EXPECT_EQ(irq, 7);
    // The command holds a comma of its own; the irq is still found at the end.
    EXPECT_TRUE(lines_configure("--usart", "96=exec:echo a,b,irq=2", &error));
    EXPECT_TRUE(lines_usart(&base, &irq));
    EXPECT_EQ(base, 96);
    EXPECT_EQ(irq, 2);
    for (const char* bad : {"0x60", "zz=none", "0x60=none,irq=8", "0xEC=none", "0x60=bogus",
                            "0x60=tcp:nohost", "0x60=exec:"}) {
        // Cleared each time so that a message left by the previous value can't pass for this
        // one's.
        error.clear();
        EXPECT_FALSE(lines_configure("--usart", bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    EXPECT_FALSE(lines_configure("--port-a", "serial", &error));
    EXPECT_TRUE(lines_configure("--port-a", "tty:/dev/ttyS0", &error));
}

// Every number in a LINE is checked before anything opens: a port that does
// not fit 16 bits would otherwise wrap to another port.
TEST_F(CpuBoard, NumbersInALineAreChecked) {
    struct Case {
        const char* option;
        const char* value;
        bool valid;
    };
    // The limits are tried from both sides: 1 and 65535 pass, 0 and 65536 fail. Cut to 16 bits,
    // 70000 would become 4464. Padded numbers such as 000000023 and irq=07 are refused although
    // their values would fit.
    const Case cases[] = {
        {"--port-a", "tcp:127.0.0.1:1", true},
        {"--port-a", "tcp:127.0.0.1:65535", true},
        {"--port-b", "telnet:[::1]:23", true},
        {"--port-b", "telnet:bbs.example:telnet", true},  // a service name
        {"--port-a", "tcp:127.0.0.1:0", false},
        {"--port-a", "tcp:127.0.0.1:65536", false},
        {"--port-a", "tcp:127.0.0.1:99999", false},
        {"--port-b", "telnet:host:000000023", false},
        {"--usart", "0x60=tcp:host:70000", false},
        {"--usart", "0x10000=none", false},
        {"--usart", "65536=none", false},
        {"--usart", "0x60=none,irq=07", false},
        {"--usart", "0x60=none,irq=-1", false},
        {"--port-a", "tcp-listen:2323", true},
        {"--port-a", "tcp-listen:127.0.0.1:1", true},
        {"--port-b", "telnet-listen:[::1]:65535", true},
        {"--port-b", "telnet-listen:localhost:telnet", true},
        {"--usart", "0x60=tcp-listen:0.0.0.0:23", true},
        {"--port-a", "tcp-listen:0", false},
        {"--port-a", "tcp-listen:65536", false},
        {"--port-b", "telnet-listen:127.0.0.1:0", false},
        {"--port-b", "telnet-listen:host:000000023", false},
        {"--usart", "0x60=tcp-listen:70000", false},
        {"--port-a", "tcp-listen:", false},
        {"--port-a", "tcp-listen::23", false},
        {"--port-a", "tcp-listen:host:", false},
        {"--port-a", "telnet-listen:[::1]", false},
        {"--port-a", "telnet-listen:[::1:23", false},
        {"--port-b", "rfc2217:127.0.0.1:7001", true},
        {"--port-a", "rfc2217:[::1]:2217", true},
        {"--usart", "0x60=rfc2217:serial.example:65535", true},
        {"--port-a", "rfc2217:127.0.0.1:0", false},
        {"--port-b", "rfc2217:host:65536", false},
        {"--port-a", "rfc2217:host", false},
        {"--port-a", "rfc2217:", false},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(lines_configure(c.option, c.value, &error), c.valid) << c.value;
        EXPECT_EQ(error.empty(), c.valid) << c.value << ": " << error;
    }
    lines_reset_configuration();
}

}  // namespace
