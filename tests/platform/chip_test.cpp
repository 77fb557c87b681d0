// Register-level tests of the 2661 and 8251A models.
#include <gtest/gtest.h>

#include "platform/chip2661.h"
#include "platform/usart8251.h"

namespace {

using namespace platform;

// Programs mode registers the way the program does: command, a read of the
// command register, then mode 1 and mode 2 through base+2.
void program(Chip2661* chip, uint8_t mr1, uint8_t mr2, uint8_t command) {
    chip2661_write(chip, 3, command);
    chip2661_read(chip, 3);
    chip2661_write(chip, 2, mr1);
    chip2661_write(chip, 2, mr2);
    chip2661_write(chip, 3, static_cast<uint8_t>(command | kCmd2661RxEn));
}

TEST(Chip2661, ModePointerAlternatesAndCommandReadResetsIt) {
    Chip2661 chip;
    chip2661_reset(&chip);
    chip2661_write(&chip, 2, 0x4E);
    chip2661_write(&chip, 2, 0x7D);
    // The pointer is back at mode 1 after two accesses.
    EXPECT_EQ(chip2661_read(&chip, 2), 0x4E);
    EXPECT_EQ(chip2661_read(&chip, 2), 0x7D);
    EXPECT_EQ(chip2661_read(&chip, 2), 0x4E);
    // Now at mode 2: a read of the command register sets it back.
    EXPECT_EQ(chip2661_peek(&chip, 2), 0x7D);
    chip2661_read(&chip, 3);
    EXPECT_EQ(chip2661_peek(&chip, 2), 0x4E);
    // Peeks leave the pointer alone; a write also advances it.
    EXPECT_EQ(chip2661_peek(&chip, 2), 0x4E);
    chip2661_write(&chip, 2, 0x5A);
    EXPECT_EQ(chip2661_read(&chip, 2), 0x7D);
    chip2661_read(&chip, 3);
    EXPECT_EQ(chip2661_read(&chip, 2), 0x5A);
}

TEST(Chip2661, EveryRateCodeSelectsItsRate) {
    struct Case {
        int code;
        int rate;
    };
    const Case kCases[] = {{1, 50},    {2, 75},    {3, 110},   {5, 150},   {6, 300},
                           {7, 600},   {8, 1200},  {9, 1800},  {10, 2000}, {11, 2400},
                           {12, 4800}, {13, 9600}, {14, 19200}};
    for (const Case& c : kCases) {
        Chip2661 chip;
        program(&chip, 0x4E, static_cast<uint8_t>(0x70 + c.code), 0x22);
        EXPECT_EQ(chip2661_format(&chip).bit_rate, c.rate) << "code " << c.code;
    }
    EXPECT_EQ(chip2661_rate(0), 0);
    EXPECT_EQ(chip2661_rate(4), 0);
    EXPECT_EQ(chip2661_rate(15), 0);
}

TEST(Chip2661, ModeRegisterOneGivesTheCharacterFormat) {
    struct Case {
        uint8_t mr1;
        LineFormat format;
    };
    // stop field + (bits-5)*4 + 02h, plus 10h odd / 30h even.
    const Case kCases[] = {
        {0x4E, {9600, 8, 'N', 1}}, {0x5A, {9600, 7, 'O', 1}}, {0x7A, {9600, 7, 'E', 1}},
        {0xCE, {9600, 8, 'N', 2}}, {0xD2, {9600, 5, 'O', 2}}, {0x46, {9600, 6, 'N', 1}},
    };
    for (const Case& c : kCases) {
        Chip2661 chip;
        program(&chip, c.mr1, 0x7D, 0x22);
        EXPECT_EQ(chip2661_format(&chip), c.format) << std::hex << int(c.mr1);
    }
}

TEST(Chip2661, CommandBitsDriveTheOutputs) {
    Chip2661 chip;
    chip2661_write(&chip, 3, 0x22);
    EXPECT_TRUE(chip2661_dtr(&chip));
    EXPECT_TRUE(chip2661_rts(&chip));
    EXPECT_FALSE(chip2661_break(&chip));
    EXPECT_EQ(chip2661_read(&chip, 3), 0x22);
    chip2661_write(&chip, 3, 0x09);
    EXPECT_FALSE(chip2661_dtr(&chip));
    EXPECT_FALSE(chip2661_rts(&chip));
    EXPECT_TRUE(chip2661_break(&chip));
}

TEST(Chip2661, ReceiveSetsRxRdyUntilTheDataRead) {
    Chip2661 chip;
    program(&chip, 0x4E, 0x7D, 0x22);
    EXPECT_TRUE(chip2661_can_receive(&chip));
    chip2661_receive(&chip, 'A', 0);
    EXPECT_FALSE(chip2661_can_receive(&chip));
    EXPECT_EQ(chip2661_peek(&chip, 1) & kStat2661RxRdy, kStat2661RxRdy);
    EXPECT_EQ(chip2661_peek(&chip, 0), 'A');
    EXPECT_EQ(chip2661_peek(&chip, 1) & kStat2661RxRdy, kStat2661RxRdy);  // peek: no effect
    EXPECT_EQ(chip2661_read(&chip, 0), 'A');
    EXPECT_EQ(chip2661_peek(&chip, 1) & kStat2661RxRdy, 0);
    EXPECT_TRUE(chip2661_can_receive(&chip));
}

TEST(Chip2661, ReceiverDisabledTakesNothing) {
    Chip2661 chip;
    chip2661_write(&chip, 3, 0x22);
    EXPECT_FALSE(chip2661_can_receive(&chip));
}

TEST(Chip2661, SevenBitCharactersLoseTheEighthBit) {
    Chip2661 chip;
    program(&chip, 0x7A, 0x7D, 0x22);
    chip2661_receive(&chip, 0xC1, 0);
    EXPECT_EQ(chip2661_read(&chip, 0), 0x41);
}

TEST(Chip2661, InjectedErrorsStayUntilResetError) {
    for (uint8_t error : {kStat2661Parity, kStat2661Overrun, kStat2661Framing}) {
        Chip2661 chip;
        program(&chip, 0x4E, 0x7D, 0x22);
        chip2661_receive(&chip, 'x', error);
        EXPECT_EQ(chip2661_read(&chip, 1) & kStat2661Errors, error);
        chip2661_read(&chip, 0);
        // Reading the character does not clear the error.
        EXPECT_EQ(chip2661_read(&chip, 1) & kStat2661Errors, error);
        // The program's reset: read the command, OR 10h, write it back.
        uint8_t command = chip2661_read(&chip, 3);
        chip2661_write(&chip, 3, static_cast<uint8_t>(command | kCmd2661ResetError));
        EXPECT_EQ(chip2661_read(&chip, 1) & kStat2661Errors, 0);
        // The reset bit is not kept: the next read-modify-write cannot wipe a
        // fresh error.
        EXPECT_EQ(chip2661_read(&chip, 3), command);
    }
}

TEST(Chip2661, ACharacterOverARxRdyOverruns) {
    Chip2661 chip;
    program(&chip, 0x4E, 0x7D, 0x22);
    chip2661_receive(&chip, '1', 0);
    chip2661_receive(&chip, '2', 0);
    EXPECT_EQ(chip2661_read(&chip, 1) & kStat2661Overrun, kStat2661Overrun);
    EXPECT_EQ(chip2661_read(&chip, 0), '1');
}

TEST(Chip2661, InterruptRequestRules) {
    Chip2661 chip;
    program(&chip, 0x4E, 0x7D, 0x22);  // RxEN on, TxEN off, TxRDY set
    EXPECT_FALSE(chip2661_interrupt(&chip));
    chip2661_write(&chip, 3, 0x27);  // TxEN: TxRDY and TxEN
    EXPECT_TRUE(chip2661_interrupt(&chip));
    chip2661_write(&chip, 0, 'z');  // holding register full
    EXPECT_FALSE(chip2661_interrupt(&chip));
    uint8_t b = 0;
    ASSERT_TRUE(chip2661_transmit_waiting(&chip, &b));
    EXPECT_EQ(b, 'z');
    chip2661_transmit_done(&chip);
    EXPECT_TRUE(chip2661_interrupt(&chip));
    chip2661_write(&chip, 3, 0x26);  // TxEN off
    EXPECT_FALSE(chip2661_interrupt(&chip));
    chip2661_receive(&chip, 'r', 0);
    EXPECT_TRUE(chip2661_interrupt(&chip));
    chip2661_write(&chip, 3, 0x22);  // RxEN off: RxRDY alone does not request
    EXPECT_FALSE(chip2661_interrupt(&chip));
}

TEST(Chip2661, TransmitWaitsForTxEn) {
    Chip2661 chip;
    chip2661_write(&chip, 3, 0x22);
    chip2661_write(&chip, 0, 'q');
    uint8_t b;
    EXPECT_FALSE(chip2661_transmit_waiting(&chip, &b));
    EXPECT_EQ(chip2661_peek(&chip, 1) & kStat2661TxRdy, 0);
    chip2661_write(&chip, 3, 0x23);
    EXPECT_TRUE(chip2661_transmit_waiting(&chip, &b));
}

TEST(Chip2661, ModemInputsAppearAsDcdAndDsr) {
    Chip2661 chip;
    chip2661_set_modem(&chip, true, false);
    EXPECT_EQ(chip2661_peek(&chip, 1) & 0xC0, kStat2661Dcd);
    chip2661_set_modem(&chip, false, true);
    EXPECT_EQ(chip2661_peek(&chip, 1) & 0xC0, kStat2661Dsr);
    // A reset does not cut the wires.
    chip2661_reset(&chip);
    EXPECT_EQ(chip2661_peek(&chip, 1) & 0xC0, kStat2661Dsr);
}

// ---- 8251A ----

void usart_reset_sequence(Usart8251* u) {
    for (int b : {0x00, 0x00, 0x00, 0x40}) usart_write(u, 1, static_cast<uint8_t>(b));
}

TEST(Usart, ResetSequenceEndsExpectingAModeByteFromAnyState) {
    // From power-on (the first 00h is a synchronous mode byte, two sync
    // characters follow, 40h is then a command), from the command state and
    // from part-way through a synchronous set-up.
    for (int start = 0; start < 3; ++start) {
        Usart8251 u;
        usart_reset(&u);
        if (start >= 1) {
            usart_write(&u, 1, 0x4E);  // async mode byte
            usart_write(&u, 1, 0x27);  // command
        }
        if (start == 2) {
            usart_reset_sequence(&u);
            usart_write(&u, 1, 0x80);  // sync mode, one sync character
        }
        usart_reset_sequence(&u);
        EXPECT_EQ(u.next, UsartControl::mode) << start;
        usart_write(&u, 1, 0x4F);
        EXPECT_EQ(u.mode, 0x4F);
        usart_write(&u, 1, 0x07);
        EXPECT_EQ(u.command, 0x07);
        EXPECT_TRUE(usart_dtr(&u));
    }
}

TEST(Usart, ModeByteAndRtsChooseTheRate) {
    // The program's table: 150 and 300 at 64x, 600 and 1200 at 16x, RTS
    // selecting the doubled clock.
    struct Case {
        uint8_t factor;
        bool rts;
        int rate;
    };
    const Case kCases[] = {{3, false, 150}, {3, true, 300}, {2, false, 600}, {2, true, 1200}};
    for (const Case& c : kCases) {
        Usart8251 u;
        usart_reset_sequence(&u);
        usart_write(&u, 1, static_cast<uint8_t>(0x4C | c.factor));
        usart_write(&u, 1, static_cast<uint8_t>(0x07 | (c.rts ? kCmd8251Rts : 0)));
        LineFormat f = usart_format(&u);
        EXPECT_EQ(f.bit_rate, c.rate);
        EXPECT_EQ(f.data_bits, 8);
        EXPECT_EQ(f.parity, 'N');
        EXPECT_EQ(f.stop_bits, 1);
    }
    Usart8251 u;
    usart_reset_sequence(&u);
    usart_write(&u, 1, 0xFB);  // 2 stop, even, 7 bits, 64x
    usart_write(&u, 1, 0x07);
    EXPECT_EQ(usart_format(&u), (LineFormat{150, 7, 'E', 2}));
    usart_reset_sequence(&u);
    usart_write(&u, 1, 0x5A);  // 1 stop, odd, 7 bits, 16x
    usart_write(&u, 1, 0x27);
    EXPECT_EQ(usart_format(&u), (LineFormat{1200, 7, 'O', 1}));
}

TEST(Usart, StatusReceiveErrorsAndDsr) {
    Usart8251 u;
    usart_reset_sequence(&u);
    usart_write(&u, 1, 0x4E);
    EXPECT_FALSE(usart_can_receive(&u));  // receiver not yet enabled
    usart_write(&u, 1, 0x07);
    EXPECT_EQ(usart_peek(&u, 1) & (kStat8251TxRdy | kStat8251RxRdy), kStat8251TxRdy);
    EXPECT_EQ(usart_peek(&u, 1) & kStat8251Dsr, 0);
    usart_set_modem(&u, true);
    EXPECT_EQ(usart_peek(&u, 1) & kStat8251Dsr, kStat8251Dsr);
    ASSERT_TRUE(usart_can_receive(&u));
    usart_receive(&u, 'k', kStat8251Framing);
    EXPECT_TRUE(usart_interrupt(&u));
    EXPECT_EQ(usart_read(&u, 1) & (kStat8251RxRdy | kStat8251Errors),
              kStat8251RxRdy | kStat8251Framing);
    EXPECT_EQ(usart_read(&u, 0), 'k');
    EXPECT_FALSE(usart_interrupt(&u));
    EXPECT_EQ(usart_peek(&u, 1) & kStat8251Framing, kStat8251Framing);
    usart_write(&u, 1, 0x07 | kCmd8251ErrorReset);
    EXPECT_EQ(usart_peek(&u, 1) & kStat8251Errors, 0);
    EXPECT_EQ(u.command, 0x07);
}

TEST(Usart, TransmitAndBreak) {
    Usart8251 u;
    usart_reset_sequence(&u);
    usart_write(&u, 1, 0x4E);
    usart_write(&u, 1, 0x07);
    usart_write(&u, 0, 'T');
    EXPECT_EQ(usart_peek(&u, 1) & kStat8251TxRdy, 0);
    uint8_t b;
    ASSERT_TRUE(usart_transmit_waiting(&u, &b));
    EXPECT_EQ(b, 'T');
    usart_transmit_done(&u);
    EXPECT_EQ(usart_peek(&u, 1) & kStat8251TxRdy, kStat8251TxRdy);
    usart_write(&u, 1, 0x07 | kCmd8251Break);
    EXPECT_TRUE(usart_break(&u));
    // Internal reset drops every output.
    usart_write(&u, 1, kCmd8251InternalReset);
    EXPECT_FALSE(usart_break(&u));
    EXPECT_FALSE(usart_dtr(&u));
    EXPECT_EQ(u.next, UsartControl::mode);
}

}  // namespace
