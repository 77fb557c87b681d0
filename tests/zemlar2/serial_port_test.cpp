// The port driver at register level, against the chip and controller models
// and a trace of the processor's port accesses.
#include <gtest/gtest.h>

#include <vector>

#include "platform/chip2661.h"
#include "platform/cpu.h"
#include "platform/pic8259.h"
#include "platform/usart8251.h"
#include "serial_line_support.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace serial_support;
using namespace zemlar2;
using platform::FarPointer;
using platform::PortAccess;

// Runs the port driver against modelled chips and compares the register values and the exact port
// accesses with expected bytes. The fixtures save the machine state on a fresh board; a test then
// fills in settings(), calls port_program to set up the selected chip and, where interrupts
// matter, port_attach_interrupt after it. port_restore_machine_state puts back what was saved.
// State passes between these calls in statics().port, which keeps the saved registers, vectors and
// masks, and in session(). Expected traces are lists built with in and out, and their order counts
// as much as their values.
PortAccess in(uint16_t port, uint8_t value) {
    return PortAccess{false, port, value};
}
PortAccess out(uint16_t port, uint8_t value) {
    return PortAccess{true, port, value};
}

// Makes one line per access, such as "out EA 4E", with port and value in hex. It is used for
// failure messages, where a misplaced access is easier to find in a list than in a raw vector
// comparison.
std::string describe(const std::vector<PortAccess>& trace) {
    std::string text;
    char item[32];
    for (const PortAccess& a : trace) {
        std::snprintf(item, sizeof item, "%s %02X %02X\n", a.write ? "out" : "in ", a.port,
                      a.value);
        text += item;
    }
    return text;
}

// Pairs a bit rate with the code that goes into the low four bits of mode register 2, so 9600 with
// code 13 gives 0x70 + 13 = 0x7D.
struct RateCase {
    uint16_t rate;
    uint8_t code;
};
// The codes are not consecutive: nothing here uses 4, so 110 has 3 and 150 has 5. A code therefore
// can't be worked out from a rate's position in the list.
constexpr RateCase kBuiltInRates[] = {
    {50, 1},   {75, 2},    {110, 3},   {150, 5},   {300, 6},   {600, 7},    {1200, 8},
    {1800, 9}, {2000, 10}, {2400, 11}, {4800, 12}, {9600, 13}, {19200, 14},
};

using SerialPort = SerialBoard;

// Each rate is checked twice: as the raw register value and as the bit rate the chip model decodes
// from its registers. A wrong entry in the table above would thus disagree with the model even if
// the driver had the same mistake.
TEST_F(SerialPort, EverySelectableRateOnBothBuiltInPorts) {
    for (int address : {1, 2}) {
        int index = address - 1;
        for (const RateCase& c : kBuiltInRates) {
            settings().port_address = static_cast<uint8_t>(address);
            settings().baud_rate = c.rate;
            port_program();
            const platform::Chip2661& chip = platform::board_chip(index);
            EXPECT_EQ(chip.mode2, 0x70 + c.code) << c.rate << " on port " << int(address);
            EXPECT_EQ(chip.mode1, 0x4E) << c.rate;  // 8N1, asynchronous 16x
            // 0x26 is the online mask with 0x04, the receiver enable, added by the driver.
            EXPECT_EQ(chip.command, 0x26) << c.rate;
            // A rate the driver refuses is overwritten with 300 in the settings, so an unchanged
            // value shows that the rate was accepted.
            EXPECT_EQ(settings().baud_rate, c.rate);
            EXPECT_EQ(platform::chip2661_format(&chip).bit_rate, c.rate);
            EXPECT_EQ(session().port_base, index == 0 ? 0xE8 : 0xEC);
        }
    }
    // The figure users look for.
    settings().port_address = 1;
    settings().baud_rate = 19200;
    port_program();
    EXPECT_EQ(platform::board_chip(0).mode2, 0x7E);
    EXPECT_FALSE(testing_zemlar::screen_contains("not a selectable"));
}

// Mode register 1 is a sum of fields: 0x40 for one stop bit or 0xC0 for two, 0x10 for odd or 0x30
// for even parity, the length less five times 4, and 0x02 for the 16x clock. Seven bits, odd, one
// stop gives 0x40 + 0x10 + 0x08 + 0x02 = 0x5A.
TEST_F(SerialPort, StopBitsLengthAndParityMakeModeRegister1) {
    struct Case {
        uint8_t stop, bits, parity, mode1;
        platform::LineFormat format;
    } kCases[] = {
        {1, 8, 0, 0x4E, {300, 8, 'N', 1}}, {2, 8, 0, 0xCE, {300, 8, 'N', 2}},
        {1, 7, 1, 0x5A, {300, 7, 'O', 1}}, {1, 7, 2, 0x7A, {300, 7, 'E', 1}},
        {2, 5, 2, 0xF2, {300, 5, 'E', 2}}, {1, 6, 0, 0x46, {300, 6, 'N', 1}},
        {1, 8, 3, 0x4E, {300, 8, 'N', 1}},  // parity values beyond 2 mean none
        {0, 8, 0, 0xCE, {300, 8, 'N', 2}},  // anything but one stop bit is two
    };
    settings().port_address = 1;
    for (const Case& c : kCases) {
        settings().stop_bits = c.stop;
        settings().char_bits = c.bits;
        settings().parity = c.parity;
        port_program();
        EXPECT_EQ(platform::board_chip(0).mode1, c.mode1)
            << int(c.stop) << int(c.bits) << int(c.parity);
        // The format must also reach the host line, since that is what a real device at the other
        // end would be set to.
        EXPECT_EQ(platform::line_outputs(platform::LinePort::a).format, c.format);
    }
}

// Both mode registers share port 0xEA, and the chip steps from the first to the second by itself.
// Reading the command register at 0xEB resets that pointer, which is why such a read comes before
// each pair of mode accesses. Without it the mode 1 byte could land in mode register 2.
TEST_F(SerialPort, ProgrammingWritesInTheFixedOrder) {
    settings().port_address = 1;
    settings().baud_rate = 1200;
    settings().online_mask = 0x22;
    platform::port_trace(true);
    port_program();
    // First use: the registers found are read and kept before anything is written.
    std::vector<PortAccess> expected = {
        in(0xEB, 0x22),  in(0xEA, 0x4E),  in(0xEA, 0x7D),  out(0xEB, 0x22), in(0xEB, 0x22),
        out(0xEA, 0x4E), out(0xEA, 0x78), out(0xEB, 0x26), in(0xE8, 0x00),
    };
    // Taking the trace also empties it, so the second comparison below sees the accesses of the
    // second call alone.
    std::vector<PortAccess> trace = platform::port_trace_take();
    EXPECT_EQ(trace, expected) << describe(trace);
    // Again: nothing is saved a second time.
    settings().online_mask = 0x02;
    settings().baud_rate = 9600;
    port_program();
    expected = {out(0xEB, 0x02), in(0xEB, 0x02),  out(0xEA, 0x4E),
                out(0xEA, 0x7D), out(0xEB, 0x06), in(0xE8, 0x00)};
    trace = platform::port_trace_take();
    EXPECT_EQ(trace, expected) << describe(trace);
    // The saved values are still those found before the first call, not the 0x26 and 0x78 which
    // that call wrote. Saving twice would make the program restore its own settings at exit.
    EXPECT_EQ(statics().port.saved_chip[0].command, 0x22);
    EXPECT_EQ(statics().port.saved_chip[0].mode1, 0x4E);
    EXPECT_EQ(statics().port.saved_chip[0].mode2, 0x7D);
}

TEST_F(SerialPort, ProgrammingDiscardsAStaleCharacter) {
    settings().port_address = 2;
    port_program();  // the receiver is enabled; the input stays masked
    arrive(platform::LinePort::b, "Z");
    platform::interrupts_enable(true);
    pump(2);  // masked: the character waits in the chip
    platform::interrupts_enable(false);
    // This guards the test itself: without a character waiting in the chip, the check after the
    // second port_program would pass for no reason. That call clears the flag with its last
    // access, a read of the data register.
    ASSERT_TRUE(platform::board_chip(1).status & platform::kStat2661RxRdy);
    port_program();
    EXPECT_FALSE(platform::board_chip(1).status & platform::kStat2661RxRdy);
}

// port_program stops at the message until a key arrives, so the call runs inside call_with_steps,
// which waits for the text on the screen and then sends ESC. Afterwards the fallback shows in the
// settings as well as in the chip: 300 has code 6, hence 0x76.
TEST_F(SerialPort, UnselectableRateOnABuiltInPortFallsBackTo300) {
    settings().port_address = 2;
    settings().baud_rate = 1000;
    bool done = testing_zemlar::call_with_steps(
        // "Press ESC to continue" covers the message's last character.
        {{"1000 is not a selectable bit rate. Resetting to 300", {"\x1b"}}}, [] {
            platform::interrupts_enable(false);
            port_program();
        });
    EXPECT_TRUE(done);
    EXPECT_EQ(settings().baud_rate, 300);
    EXPECT_EQ(platform::board_chip(1).mode2, 0x76);
}

TEST_F(SerialPort, PortBIsSavedOnFirstUseAndBothAreRestoredAtExit) {
    // Port B holds something of its own before the program first touches it.
    platform::port_out(0xEC + 3, 0x02);
    // The read resets the mode pointer, so that 0x5A goes to mode register 1 and 0x7B to mode
    // register 2.
    platform::port_in(0xEC + 3);
    platform::port_out(0xEC + 2, 0x5A);
    platform::port_out(0xEC + 2, 0x7B);
    settings().port_address = 1;
    settings().baud_rate = 2400;
    port_program();
    // A command of 0xFF in a saved slot means that the port has not been used yet. Programming
    // port A must leave port B's slot with this mark, or B's own registers would not be saved when
    // it is first selected.
    EXPECT_EQ(statics().port.saved_chip[1].command, 0xFF);  // B not used yet
    settings().port_address = 2;
    settings().baud_rate = 19200;
    port_program();
    EXPECT_EQ(statics().port.saved_chip[1].command, 0x02);
    EXPECT_EQ(statics().port.saved_chip[1].mode1, 0x5A);
    EXPECT_EQ(statics().port.saved_chip[1].mode2, 0x7B);
    settings().port_address = 1;
    port_program();
    settings().port_address = 2;
    settings().baud_rate = 300;
    port_program();  // not saved again over the program's own values
    EXPECT_EQ(statics().port.saved_chip[1].mode2, 0x7B);
    // Leave both mode-register pointers at mode register 2: the restore must
    // reset them before writing.
    platform::port_in(0xE8 + 2);
    platform::port_in(0xEC + 2);
    platform::port_trace(true);
    port_restore_machine_state();
    std::vector<PortAccess> trace = platform::port_trace_take();
    std::vector<PortAccess> chips;
    for (const PortAccess& a : trace)
        if (a.port >= 0xE8 && a.port <= 0xEF) chips.push_back(a);
    // For each chip the command read resets the pointer, the two mode bytes follow, and the
    // command goes last, so the chip gets its old command back only once its format is right. The
    // 0x26 read first is the program's own command, still in place.
    std::vector<PortAccess> expected = {
        in(0xEB, 0x26), out(0xEA, 0x4E), out(0xEA, 0x7D), out(0xEB, 0x22),
        in(0xEF, 0x26), out(0xEE, 0x5A), out(0xEE, 0x7B), out(0xEF, 0x02),
    };
    EXPECT_EQ(chips, expected) << describe(trace);
    EXPECT_EQ(platform::board_chip(0).mode1, 0x4E);
    EXPECT_EQ(platform::board_chip(0).mode2, 0x7D);
    EXPECT_EQ(platform::board_chip(0).command, 0x22);
    EXPECT_EQ(platform::board_chip(1).mode1, 0x5A);
    EXPECT_EQ(platform::board_chip(1).mode2, 0x7B);
    EXPECT_EQ(platform::board_chip(1).command, 0x02);
    EXPECT_TRUE(platform::interrupts_enabled());
}

// Both saved slots still hold the 0xFF mark here, and the restore must skip such a chip. Writing a
// slot that was never filled would put meaningless values into a port the program did not use.
TEST_F(SerialPort, RestoreTouchesNoChipThatWasNeverProgrammed) {
    platform::port_trace(true);
    port_restore_machine_state();
    for (const PortAccess& a : platform::port_trace_take())
        EXPECT_FALSE(a.port >= 0xE8 && a.port <= 0xEF) << describe({a});
}

// Master input n uses vector 0x40 + n, and a clear mask bit lets an input through. From the saved
// mask 0xB7, port A on input 4 clears 0x10 and gives 0xA7, while port B on input 5 clears 0x20 and
// gives 0x97. Starting from the saved mask each time, not the current one, is what turns the
// previous port's input off.
TEST_F(SerialPort, AttachRestoresSavedVectorsAndMasksThenInstallsOurs) {
    // What the machine held before the program started.
    const FarPointer foreign{0x1234, 0x5678};
    platform::set_vector(0x44, foreign);
    platform::set_vector(0x4D, FarPointer{0x1111, 0x2222});
    platform::port_out(0xF3, 0xB7);
    platform::port_out(0xF1, 0xFE);
    port_save_machine_state();
    const FarPointer master_routine = platform::code_address(master_interrupt_routine);
    const FarPointer slave_routine = platform::code_address(slave_interrupt_routine);

    settings().port_address = 1;
    port_program();
    port_attach_interrupt();
    EXPECT_EQ(platform::get_vector(0x44), master_routine);
    EXPECT_EQ(platform::board_master_pic().imr, 0xA7);  // input 4 unmasked
    EXPECT_EQ(platform::board_slave_pic().imr, 0xFE);

    settings().port_address = 2;
    port_program();
    platform::port_trace(true);
    port_attach_interrupt();
    EXPECT_EQ(platform::get_vector(0x44), foreign);  // port A's interrupt is off again
    EXPECT_EQ(platform::get_vector(0x45), master_routine);
    EXPECT_EQ(platform::board_master_pic().imr, 0x97);  // input 5 only
    // The saved masks go back first, then the working one.
    std::vector<PortAccess> expected = {out(0xF3, 0xB7), out(0xF1, 0xFE), out(0xF3, 0x97)};
    EXPECT_EQ(platform::port_trace_take(), expected);
    EXPECT_EQ(statics().port.master_mask, 0x97);

    port_restore_machine_state();
    EXPECT_EQ(platform::get_vector(0x45), (FarPointer{0x45, platform::kRomSegment}));
    EXPECT_EQ(platform::get_vector(0x44), foreign);
    EXPECT_EQ(platform::board_master_pic().imr, 0xB7);
    (void)slave_routine;
}

// No driver call is needed here, because the fixture has already saved the state. At power-on each
// vector points into the ROM segment with its own number as the offset, so the loop would also
// notice vectors saved in the wrong order.
TEST_F(SerialPort, SavedStateIsMarkedAsThePartSays) {
    EXPECT_EQ(session().tx_pending, kTxSlotEmpty);
    EXPECT_EQ(statics().port.saved_chip[0].command, 0xFF);
    EXPECT_EQ(statics().port.saved_chip[1].command, 0xFF);
    EXPECT_EQ(statics().port.saved_master_mask, 0xFF);  // as the machine powers on
    EXPECT_EQ(statics().port.saved_slave_mask, 0xFF);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(statics().port.saved_vectors[i].offset, 0x40 + i);
        EXPECT_EQ(statics().port.saved_vectors[i].segment, platform::kRomSegment);
    }
    EXPECT_NE(statics().port.data_segment_value, 0);
}

// ---- The 8251A-type port ----

class SerialUsart : public ::testing::Test {
  protected:
    void SetUp() override {
        fresh_board(true);
        settings().port_address = kUsartBase;
        settings().port_irq = kUsartIrq;
    }
    void TearDown() override { close_board(); }
};

// The chip takes a mode byte only right after a reset, and its state beforehand is unknown. Three
// zero bytes bring it to where it expects a command, 0x40 resets it, and then mode and command
// follow. The clock divisor (64x in 0x4F, 16x in 0x4E) makes a factor of four and the RTS bit 0x20
// a factor of two: 150 is 64x without RTS, 1200 is 16x with it.
TEST_F(SerialUsart, ResetSequenceModeBytesAndRtsForEachRate) {
    struct Case {
        uint16_t rate;
        uint8_t mode, command;
    } kCases[] = {
        {150, 0x4F, 0x07},
        {300, 0x4F, 0x27},
        {600, 0x4E, 0x07},
        {1200, 0x4E, 0x27},
    };
    for (const Case& c : kCases) {
        settings().baud_rate = c.rate;
        platform::port_trace(true);
        port_program();
        std::vector<PortAccess> expected = {out(0x61, 0x00),   out(0x61, 0x00),
                                            out(0x61, 0x00),   out(0x61, 0x40),
                                            out(0x61, c.mode), out(0x61, c.command)};
        std::vector<PortAccess> trace = platform::port_trace_take();
        EXPECT_EQ(trace, expected) << c.rate << "\n" << describe(trace);
        EXPECT_EQ(platform::board_usart().mode, c.mode);
        EXPECT_EQ(platform::board_usart().command, c.command);
        EXPECT_EQ(platform::usart_format(&platform::board_usart()).bit_rate, c.rate);
        // The command register of this chip can't be read back, so the driver keeps a copy of the
        // last byte it wrote.
        EXPECT_EQ(statics().port.command_shadow, c.command);
        EXPECT_EQ(statics().port.is_8251, 1);
        EXPECT_EQ(session().port_base, kUsartBase);
    }
    // Frame bits as for the built-in ports: two stop bits, 7 bits, even.
    settings().baud_rate = 1200;
    settings().stop_bits = 2;
    settings().char_bits = 7;
    settings().parity = 2;
    port_program();
    EXPECT_EQ(platform::board_usart().mode, 0xC0 + 0x08 + 0x30 + 0x02);
    EXPECT_EQ(platform::usart_format(&platform::board_usart()),
              (platform::LineFormat{1200, 7, 'E', 2}));
}

// RTS selects the bit rate on this port, so it can't serve as a handshake line as well.
// port_program overwrites the user's settings themselves, and the changed values remain after the
// call.
TEST_F(SerialUsart, ProgrammingForcesTheModemSettingsThisPortHas) {
    settings().carrier_mask = 0x40;
    settings().carrier_active_high = 0;
    settings().in_handshake_mask = 0x80;
    settings().out_handshake_mask = 0x22;
    port_program();
    EXPECT_EQ(settings().carrier_mask, 0x80);
    EXPECT_EQ(settings().carrier_active_high, 0xFF);
    EXPECT_EQ(settings().in_handshake_mask, 0);
    EXPECT_EQ(settings().out_handshake_mask, 0);
}

// 2400 and 110 are fine on a built-in port but not here, where 150, 300, 600 and 1200 are the
// rates that work. The expected text stops at "3" because, with 19200, it is then 50 characters
// long and ends just before the prompt.
TEST_F(SerialUsart, RatesThisPortCannotMakeAreResetTo300WithTheMessage) {
    for (int rate : {2400, 19200, 110}) {
        settings().baud_rate = static_cast<uint16_t>(rate);
        // "Press ESC to continue" at column 51 covers the end of the longer ones.
        std::string message =
            std::to_string(rate) + " is not a selectable bit rate. Resetting to 3";
        bool done = testing_zemlar::call_with_steps({{message, {"\x1b"}}}, [] {
            platform::interrupts_enable(false);
            port_program();
        });
        EXPECT_TRUE(done) << rate;
        EXPECT_EQ(settings().baud_rate, 300);
        EXPECT_EQ(platform::board_usart().mode, 0x4F);
        EXPECT_EQ(platform::board_usart().command, 0x27);
    }
}

// A slave interrupt has to pass two controllers, so both masks must open: bit 3 on the master for
// the cascade (0xF7) and bit 5 on the slave (0xDF). The vector is 0x48 + 5 = 0x4D, and those of
// the built-in ports stay as they were.
TEST_F(SerialUsart, AttachUsesTheSlaveVectorAndBothMasks) {
    port_program();
    port_attach_interrupt();
    EXPECT_EQ(platform::get_vector(0x48 + kUsartIrq),
              platform::code_address(slave_interrupt_routine));
    EXPECT_EQ(platform::board_master_pic().imr, 0xF7);  // the cascade input
    EXPECT_EQ(platform::board_slave_pic().imr, static_cast<uint8_t>(~(1u << kUsartIrq)));
    EXPECT_EQ(platform::get_vector(0x44), (FarPointer{0x44, platform::kRomSegment}));
    EXPECT_EQ(platform::get_vector(0x45), (FarPointer{0x45, platform::kRomSegment}));
    // Back to a built-in port: the slave side is masked again.
    settings().port_address = 2;
    port_program();
    port_attach_interrupt();
    EXPECT_EQ(platform::board_slave_pic().imr, 0xFF);
    EXPECT_EQ(platform::board_master_pic().imr, 0xDF);
    EXPECT_EQ(platform::get_vector(0x48 + kUsartIrq),
              (FarPointer{0x48 + kUsartIrq, platform::kRomSegment}));
}

// ---- The slave side's end of interrupt ----

// A device on slave input 6 whose routine ends the interrupt on the master
// but leaves its own input in service, as a slow handler would.
void slow_device_routine() {
    // The request is withdrawn first, then the master alone gets its EOI. With the cascade input
    // free again on the master, a slave input of higher priority can interrupt while input 6 is
    // still in service.
    platform::board_device_request(true, 6, false);
    platform::port_out(0xF2, 0x20);
}

// After its own EOI to the slave, the routine writes 0x0B to select the in-service register and
// reads it. Zero means no other slave input is being handled, so the master may get its EOI too.
TEST_F(SerialUsart, EoiGoesToTheMasterOnlyWhenTheSlaveHasNothingInService) {
    // Alone in service: the slave and then the master get their EOI.
    port_program();
    port_attach_interrupt();
    platform::interrupts_enable(true);
    platform::port_trace(true);
    arrive(platform::LinePort::usart, "a");
    pump(2);
    std::vector<PortAccess> trace = platform::port_trace_take();
    std::vector<PortAccess> controller;
    for (const PortAccess& a : trace)
        if (a.port == 0xF0 || a.port == 0xF2) controller.push_back(a);
    std::vector<PortAccess> expected = {out(0xF0, 0x20), out(0xF0, 0x0B), in(0xF0, 0x00),
                                        out(0xF2, 0x20)};
    EXPECT_EQ(controller, expected) << describe(trace);
    EXPECT_EQ(ring_text(session().remote_input), "a");
    EXPECT_EQ(platform::board_master_pic().isr, 0);
    EXPECT_EQ(platform::board_slave_pic().isr, 0);
}

TEST_F(SerialUsart, AnotherSlaveInputInServiceKeepsTheMasterInService) {
    // The USART on input 5 is of higher priority than the slow device on 6.
    platform::interrupts_enable(false);
    platform::port_out(0xF1, 0xBF);  // the slow device's input is unmasked
    platform::set_vector(0x4E, platform::code_address(slow_device_routine));
    // The state is saved again so that the slow device's vector and its open mask bit count as the
    // machine's own. port_attach_interrupt starts from the saved masks, and with the earlier 0xFF
    // it would mask input 6 again.
    port_save_machine_state();
    port_program();
    port_attach_interrupt();
    platform::board_device_request(true, 6, true);
    platform::interrupts_enable(true);
    pump(1);
    // The starting point for the nested case: input 6 is in service on the slave (0x40), while the
    // master has already been released.
    ASSERT_EQ(platform::board_slave_pic().isr, 0x40);
    ASSERT_EQ(platform::board_master_pic().isr, 0);
    platform::port_trace(true);
    arrive(platform::LinePort::usart, "b");
    pump(2);
    std::vector<PortAccess> trace = platform::port_trace_take();
    std::vector<PortAccess> controller;
    for (const PortAccess& a : trace)
        if (a.port == 0xF0 || a.port == 0xF2) controller.push_back(a);
    // The read returns 0x40, the slow device's bit, so no write to 0xF2 follows, unlike in the
    // test above. The USART's own bit 0x20 is already gone, because its EOI came before the read.
    std::vector<PortAccess> expected = {out(0xF0, 0x20), out(0xF0, 0x0B), in(0xF0, 0x40)};
    EXPECT_EQ(controller, expected) << describe(trace);
    EXPECT_EQ(ring_text(session().remote_input), "b");
    EXPECT_EQ(platform::board_slave_pic().isr, 0x40);   // the slow device's
    EXPECT_EQ(platform::board_master_pic().isr, 0x08);  // the cascade, still in service
}

}  // namespace
