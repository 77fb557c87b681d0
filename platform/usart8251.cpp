// The 8251A-type USART model.
#include "platform/usart8251.h"

namespace platform {

namespace {

constexpr uint8_t kModeFactor = 0x03;
constexpr uint8_t kModeFactor1 = 0x01;
constexpr uint8_t kModeFactor16 = 0x02;
constexpr uint8_t kModeFactor64 = 0x03;
constexpr uint8_t kModeLength = 0x0C;
constexpr uint8_t kModeParityEnable = 0x10;
constexpr uint8_t kModeParityEven = 0x20;
constexpr uint8_t kModeStop = 0xC0;
constexpr uint8_t kModeStopTwo = 0xC0;
constexpr uint8_t kModeSingleSync = 0x80;  // synchronous mode: one sync character

constexpr int kClockHz = 9600;

// Mode bits 2-3 hold the word length less 5: mode 08h gives 5 + 2 = 7 bits and the mask 7Fh, mode
// 0Ch gives 8 bits and FFh.
uint8_t data_mask(const Usart8251* usart) {
    int bits = 5 + ((usart->mode & kModeLength) >> 2);
    return static_cast<uint8_t>((1u << bits) - 1);
}

}  // namespace

void usart_reset(Usart8251* usart) {
    // DSR is an input driven from the line, so its level outlives a reset of the registers.
    bool dsr = usart->dsr;
    *usart = Usart8251{};
    usart->dsr = dsr;
}

uint8_t usart_peek(const Usart8251* usart, int offset) {
    if (offset & 1) return usart->dsr ? usart->status | kStat8251Dsr : usart->status;
    return usart->receive_holding;
}

uint8_t usart_read(Usart8251* usart, int offset) {
    uint8_t value = usart_peek(usart, offset);
    // Taking the data byte clears RxRDY, which drops the interrupt request and lets
    // usart_can_receive accept again; a status read changes nothing.
    if (!(offset & 1)) usart->status = static_cast<uint8_t>(usart->status & ~kStat8251RxRdy);
    return value;
}

void usart_write(Usart8251* usart, int offset, uint8_t value) {
    if (!(offset & 1)) {
        usart->transmit_holding = static_cast<uint8_t>(value & data_mask(usart));
        // The byte waits here until usart_transmit_done; a second data write before that replaces
        // it.
        usart->transmit_full = true;
        usart->status = static_cast<uint8_t>(usart->status & ~(kStat8251TxRdy | kStat8251TxEmpty));
        return;
    }
    // The reset sequence 00h 00h 00h 40h from the mode state: the first 00h selects synchronous
    // mode with two sync characters, the next two count as those characters, and 40h then arrives
    // as a command and resets.
    switch (usart->next) {
        case UsartControl::mode:
            usart->mode = value;
            if ((value & kModeFactor) != 0)
                usart->next = UsartControl::command;
            else
                usart->next = (value & kModeSingleSync) ? UsartControl::sync2 : UsartControl::sync1;
            break;
        case UsartControl::sync1:
            usart->next = UsartControl::sync2;
            break;
        case UsartControl::sync2:
            usart->next = UsartControl::command;
            break;
        case UsartControl::command:
            if (value & kCmd8251InternalReset) {
                // Back to expecting a mode byte; the outputs go inactive.
                usart_reset(usart);
                return;
            }
            if (value & kCmd8251ErrorReset)
                usart->status = static_cast<uint8_t>(usart->status & ~kStat8251Errors);
            // Error reset acts once and is not kept; bit 80h is dropped as well.
            usart->command = static_cast<uint8_t>(value & ~(kCmd8251ErrorReset | 0x80));
            break;
    }
}

bool usart_can_receive(const Usart8251* usart) {
    return usart->next == UsartControl::command && (usart->command & kCmd8251RxEn) &&
           !(usart->status & kStat8251RxRdy);
}

void usart_receive(Usart8251* usart, uint8_t byte, uint8_t error_bits) {
    // The unread byte is kept and the new one dropped together with its error bits; only the
    // overrun flag records the loss.
    if (usart->status & kStat8251RxRdy) {
        usart->status |= kStat8251Overrun;
        return;
    }
    usart->receive_holding = static_cast<uint8_t>(byte & data_mask(usart));
    // Error bits add up across bytes until an error-reset command or a reset clears them.
    usart->status =
        static_cast<uint8_t>(usart->status | kStat8251RxRdy | (error_bits & kStat8251Errors));
}

void usart_set_modem(Usart8251* usart, bool dsr) {
    usart->dsr = dsr;
}

bool usart_transmit_waiting(const Usart8251* usart, uint8_t* byte) {
    // With TxEN off a written byte stays held, and *byte is left untouched.
    if (!usart->transmit_full || !(usart->command & kCmd8251TxEn)) return false;
    *byte = usart->transmit_holding;
    return true;
}

void usart_transmit_done(Usart8251* usart) {
    usart->transmit_full = false;
    usart->status |= kStat8251TxRdy | kStat8251TxEmpty;
}

bool usart_interrupt(const Usart8251* usart) {
    return usart->status & kStat8251RxRdy;
}
bool usart_dtr(const Usart8251* usart) {
    return usart->command & kCmd8251Dtr;
}
bool usart_rts(const Usart8251* usart) {
    return usart->command & kCmd8251Rts;
}
bool usart_break(const Usart8251* usart) {
    return usart->command & kCmd8251Break;
}

LineFormat usart_format(const Usart8251* usart) {
    LineFormat f;
    int divisor = 0;
    switch (usart->mode & kModeFactor) {
        case kModeFactor1:
            divisor = 1;
            break;
        case kModeFactor16:
            divisor = 16;
            break;
        case kModeFactor64:
            divisor = 64;
            break;
        default:
            break;  // synchronous: no asynchronous rate
    }
    // With 64x the rate is 9600 / 64 = 150, and RTS doubles it to 300 below.
    if (divisor) f.bit_rate = kClockHz / divisor;
    if (f.bit_rate && usart_rts(usart)) f.bit_rate *= 2;
    f.data_bits = 5 + ((usart->mode & kModeLength) >> 2);
    if (usart->mode & kModeParityEnable) f.parity = (usart->mode & kModeParityEven) ? 'E' : 'O';
    // The one-and-a-half setting 80h is reported as 1.
    f.stop_bits = (usart->mode & kModeStop) == kModeStopTwo ? 2 : 1;
    return f;
}

}  // namespace platform
