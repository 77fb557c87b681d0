// An 8251A-type USART at a configurable base: data at base+0, control and
// status at base+1, receiver-ready wired to a slave interrupt input.
//
// Control writes after a reset (power-on or the internal-reset command):
// the first is the mode byte; in synchronous mode one or two sync characters
// follow; then every write is a command byte. The program's reset sequence
// 00h 00h 00h 40h ends in the mode state from any starting state.
//
// Mode byte (asynchronous):
//   03h baud factor (01h 1x, 02h 16x, 03h 64x; 00h = synchronous)
//   0Ch length ((bits-5)*4)   10h parity enable   20h even parity
//   C0h stop bits (40h one, 80h one and a half, C0h two)
// Command byte:
//   01h TxEN  02h DTR  04h RxEN  08h send break  10h error reset
//   20h RTS  40h internal reset  80h enter hunt (synchronous only)
// Status:
//   01h TxRDY  02h RxRDY  04h TxEMPTY  08h PE  10h OE  20h FE
//   80h DSR: on this board the carrier of the line, the program's carrier bit
//
// The transmit clock is 9600 Hz: 64x gives 150 and 16x 600 bit/s; RTS
// selects the doubled clock (300 and 1200).
#pragma once

#include <cstdint>

#include "platform/chip2661.h"  // LineFormat

namespace platform {

constexpr uint8_t kStat8251TxRdy = 0x01;
constexpr uint8_t kStat8251RxRdy = 0x02;
constexpr uint8_t kStat8251TxEmpty = 0x04;
constexpr uint8_t kStat8251Parity = 0x08;
constexpr uint8_t kStat8251Overrun = 0x10;
constexpr uint8_t kStat8251Framing = 0x20;
constexpr uint8_t kStat8251Dsr = 0x80;
constexpr uint8_t kStat8251Errors = kStat8251Parity | kStat8251Overrun | kStat8251Framing;

constexpr uint8_t kCmd8251TxEn = 0x01;
constexpr uint8_t kCmd8251Dtr = 0x02;
constexpr uint8_t kCmd8251RxEn = 0x04;
constexpr uint8_t kCmd8251Break = 0x08;
constexpr uint8_t kCmd8251ErrorReset = 0x10;
constexpr uint8_t kCmd8251Rts = 0x20;
constexpr uint8_t kCmd8251InternalReset = 0x40;

// What the next control write is.
enum class UsartControl : uint8_t { mode, sync1, sync2, command };

// The USART's registers and line-side pins.
struct Usart8251 {
    UsartControl next = UsartControl::mode;
    uint8_t mode = 0;
    uint8_t command = 0;
    uint8_t status = kStat8251TxRdy | kStat8251TxEmpty;  // without DSR
    uint8_t receive_holding = 0;
    uint8_t transmit_holding = 0;
    bool transmit_full = false;
    bool dsr = false;  // line input
};

// Power-on reset: the next control write is the mode byte.
void usart_reset(Usart8251* usart);
// Processor side (offset 0 data, 1 control/status).
uint8_t usart_read(Usart8251* usart, int offset);
void usart_write(Usart8251* usart, int offset, uint8_t value);
// The value a read would return, without its side effects (for tests).
uint8_t usart_peek(const Usart8251* usart, int offset);

// Line side, as for the 2661 model.
bool usart_can_receive(const Usart8251* usart);
void usart_receive(Usart8251* usart, uint8_t byte, uint8_t error_bits);
void usart_set_modem(Usart8251* usart, bool dsr);
bool usart_transmit_waiting(const Usart8251* usart, uint8_t* byte);
void usart_transmit_done(Usart8251* usart);

// Outputs: the RxRDY pin is the interrupt request.
bool usart_interrupt(const Usart8251* usart);
bool usart_dtr(const Usart8251* usart);
bool usart_rts(const Usart8251* usart);
bool usart_break(const Usart8251* usart);
// Format from the mode byte, with the rate from the clock factor and RTS.
LineFormat usart_format(const Usart8251* usart);

}  // namespace platform
