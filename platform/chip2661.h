// A 2661-type enhanced programmable communications interface (EPCI), as the
// machine's built-in ports A (E8h) and B (ECh) carry it.
//
// Processor side, offsets from the base:
//   +0 read: receive holding register    write: transmit holding register
//   +1 read: status register             write: SYN/DLE register (ignored)
//   +2 read/write: mode register 1, then mode register 2 (a pointer that
//      alternates on every access; a read of +3 sets it back to mode 1)
//   +3 read/write: command register
//
// Status register:
//   01h TxRDY  transmit holding register empty
//   02h RxRDY  a character waits in the receive holding register
//   04h TxEMT  nothing waiting to be sent
//   08h PE     parity error       10h OE  overrun     20h FE  framing error
//   40h DCD    carrier detect (line input, 1 = present)
//   80h DSR    data set ready (line input, 1 = present)
// CTS gates the transmitter on the real part and has no status bit; the host
// lines here never hold the transmitter back, so it is not modelled.
//
// Command register:
//   01h TxEN  02h DTR  04h RxEN  08h force break  10h reset error  20h RTS
//   C0h operating mode (stored, only normal operation is modelled)
//
// Mode register 1: 03h clock (02h = async 16x), 0Ch length ((bits-5)*4),
//   10h parity enable, 20h even parity, C0h stop bits (40h one, C0h two).
// Mode register 2: 0Fh internal rate code (1=50 ... 14=19200), 30h clock
//   sources (stored only).
//
// Interrupt request: (RxRDY and RxEN) or (TxRDY and TxEN).
// Receiving: the line side offers a character only while RxRDY is clear, so
// an overrun can only be injected; a character arriving with RxEN clear waits
// on the line side.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint8_t kStat2661TxRdy = 0x01;
constexpr uint8_t kStat2661RxRdy = 0x02;
constexpr uint8_t kStat2661TxEmt = 0x04;
constexpr uint8_t kStat2661Parity = 0x08;
constexpr uint8_t kStat2661Overrun = 0x10;
constexpr uint8_t kStat2661Framing = 0x20;
constexpr uint8_t kStat2661Dcd = 0x40;
constexpr uint8_t kStat2661Dsr = 0x80;
constexpr uint8_t kStat2661Errors = kStat2661Parity | kStat2661Overrun | kStat2661Framing;

constexpr uint8_t kCmd2661TxEn = 0x01;
constexpr uint8_t kCmd2661Dtr = 0x02;
constexpr uint8_t kCmd2661RxEn = 0x04;
constexpr uint8_t kCmd2661Break = 0x08;
constexpr uint8_t kCmd2661ResetError = 0x10;
constexpr uint8_t kCmd2661Rts = 0x20;

// Which mode register the next access of +2 reaches.
enum class ModePointer : uint8_t { mode1, mode2 };

// The character format and rate the mode registers select.
struct LineFormat {
    int bit_rate = 0;   // bits per second; 0 when the code selects no rate
    int data_bits = 8;  // 5-8
    char parity = 'N';  // 'N', 'O' or 'E'
    int stop_bits = 1;  // 1 or 2
    bool operator==(const LineFormat&) const = default;
};

// The chip's registers and line-side pins.
struct Chip2661 {
    uint8_t mode1 = 0;
    uint8_t mode2 = 0;
    uint8_t command = 0;
    uint8_t status = kStat2661TxRdy | kStat2661TxEmt;  // without the modem bits
    uint8_t receive_holding = 0;
    uint8_t transmit_holding = 0;
    bool transmit_full = false;  // a written character not yet taken by the line
    ModePointer pointer = ModePointer::mode1;
    bool dcd = false;  // line inputs
    bool dsr = false;
};

// Power-on reset: registers cleared, pointer at mode register 1.
void chip2661_reset(Chip2661* chip);
// Processor side (offset 0-3); reads may have side effects.
uint8_t chip2661_read(Chip2661* chip, int offset);
void chip2661_write(Chip2661* chip, int offset, uint8_t value);
// The value a read would return, without its side effects (for tests).
uint8_t chip2661_peek(const Chip2661* chip, int offset);

// Line side: whether a received character can be taken now.
bool chip2661_can_receive(const Chip2661* chip);
// A character arrives, with error bits (PE/OE/FE) to set along with it.
void chip2661_receive(Chip2661* chip, uint8_t byte, uint8_t error_bits);
// The data bits of a character as the mode register selects them.
uint8_t chip2661_data_mask(const Chip2661* chip);
// Modem inputs.
void chip2661_set_modem(Chip2661* chip, bool dcd, bool dsr);
// A character waiting for the transmitter (TxEN set), or false.
bool chip2661_transmit_waiting(const Chip2661* chip, uint8_t* byte);
// The line took the waiting character: the holding register is empty again.
void chip2661_transmit_done(Chip2661* chip);

// Outputs.
bool chip2661_interrupt(const Chip2661* chip);
bool chip2661_dtr(const Chip2661* chip);
bool chip2661_rts(const Chip2661* chip);
bool chip2661_break(const Chip2661* chip);
// The format the mode registers select.
LineFormat chip2661_format(const Chip2661* chip);
// Bit rate of an internal rate code (0 for codes that select none).
int chip2661_rate(int code);

}  // namespace platform
