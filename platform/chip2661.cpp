// The 2661-type EPCI model.
#include "platform/chip2661.h"

namespace platform {

namespace {

constexpr uint8_t kMode1Length = 0x0C;
constexpr uint8_t kMode1ParityEnable = 0x10;
constexpr uint8_t kMode1ParityEven = 0x20;
// Mask of the two-bit stop field; the value for two stop bits below happens to equal it, so two
// stop bits means both bits set.
constexpr uint8_t kMode1Stop = 0xC0;
constexpr uint8_t kMode1StopTwo = 0xC0;
constexpr uint8_t kMode2RateCode = 0x0F;

// Internal baud-rate generator, by the low four bits of mode register 2.
constexpr int kRates[16] = {0,    50,   75,   110,  0,    150,  300,   600,
                            1200, 1800, 2000, 2400, 4800, 9600, 19200, 0};

// Length codes 0 to 3 give 5 to 8 bits: a field of 08h is code 2, so 7 bits and a mask of 7Fh.
uint8_t data_mask(const Chip2661* chip) {
    int bits = 5 + ((chip->mode1 & kMode1Length) >> 2);
    return static_cast<uint8_t>((1u << bits) - 1);
}

// The modem bits are merged in only here, so code that sets or clears flags in status can't
// disturb the line inputs.
uint8_t full_status(const Chip2661* chip) {
    uint8_t s = chip->status;
    if (chip->dcd) s |= kStat2661Dcd;
    if (chip->dsr) s |= kStat2661Dsr;
    return s;
}

}  // namespace

// The defaults in Chip2661 leave TxRDY and TxEMT set, so the transmitter is ready straight after a
// reset.
void chip2661_reset(Chip2661* chip) {
    bool dcd = chip->dcd;
    bool dsr = chip->dsr;
    *chip = Chip2661{};
    // The modem inputs are wires from the line, not registers.
    chip->dcd = dcd;
    chip->dsr = dsr;
}

uint8_t chip2661_peek(const Chip2661* chip, int offset) {
    switch (offset & 3) {
        case 0:
            return chip->receive_holding;
        case 1:
            return full_status(chip);
        case 2:
            return chip->pointer == ModePointer::mode1 ? chip->mode1 : chip->mode2;
        default:
            return chip->command;
    }
}

uint8_t chip2661_read(Chip2661* chip, int offset) {
    // The value is taken before the side effects: a read of +2 must return the register the
    // pointer selected, not the one it moves to.
    uint8_t value = chip2661_peek(chip, offset);
    switch (offset & 3) {
        case 0:
            // Only RxRDY drops. Error bits stay until a reset-error command, and the character
            // stays readable in the holding register.
            chip->status = static_cast<uint8_t>(chip->status & ~kStat2661RxRdy);
            break;
        case 2:
            chip->pointer =
                chip->pointer == ModePointer::mode1 ? ModePointer::mode2 : ModePointer::mode1;
            break;
        case 3:
            chip->pointer = ModePointer::mode1;
            break;
        default:
            break;
    }
    return value;
}

void chip2661_write(Chip2661* chip, int offset, uint8_t value) {
    switch (offset & 3) {
        case 0:
            // A write over a full holding register replaces the character, as
            // the part does; the program only writes when TxRDY is set.
            chip->transmit_holding = static_cast<uint8_t>(value & data_mask(chip));
            // The flag and the two status bits change together here and in chip2661_transmit_done;
            // a character written with TxEN clear waits until it is set.
            chip->transmit_full = true;
            chip->status = static_cast<uint8_t>(chip->status & ~(kStat2661TxRdy | kStat2661TxEmt));
            break;
        case 1:
            break;
        case 2:
            if (chip->pointer == ModePointer::mode1) {
                chip->mode1 = value;
                chip->pointer = ModePointer::mode2;
            } else {
                chip->mode2 = value;
                chip->pointer = ModePointer::mode1;
            }
            break;
        default:
            if (value & kCmd2661ResetError)
                chip->status = static_cast<uint8_t>(chip->status & ~kStat2661Errors);
            // Reset-error acts on the write and is not kept: a latched bit would
            // wipe each new error at the next read-modify-write of the register.
            chip->command = static_cast<uint8_t>(value & ~kCmd2661ResetError);
            break;
    }
}

// The line side must ask this first, because chip2661_receive does not look at RxEN itself.
bool chip2661_can_receive(const Chip2661* chip) {
    return (chip->command & kCmd2661RxEn) && !(chip->status & kStat2661RxRdy);
}

void chip2661_receive(Chip2661* chip, uint8_t byte, uint8_t error_bits) {
    // An overrun keeps the character already held; the new one is lost.
    if (chip->status & kStat2661RxRdy) {
        chip->status |= kStat2661Overrun;
        return;
    }
    chip->receive_holding = static_cast<uint8_t>(byte & data_mask(chip));
    // Masking error_bits keeps a caller from changing the ready flags; errors add to those already
    // set.
    chip->status =
        static_cast<uint8_t>(chip->status | kStat2661RxRdy | (error_bits & kStat2661Errors));
}

uint8_t chip2661_data_mask(const Chip2661* chip) {
    return data_mask(chip);
}

void chip2661_set_modem(Chip2661* chip, bool dcd, bool dsr) {
    chip->dcd = dcd;
    chip->dsr = dsr;
}

// Looks without taking: the same character is offered again until chip2661_transmit_done is
// called. On false, byte is left untouched.
bool chip2661_transmit_waiting(const Chip2661* chip, uint8_t* byte) {
    if (!chip->transmit_full || !(chip->command & kCmd2661TxEn)) return false;
    *byte = chip->transmit_holding;
    return true;
}

void chip2661_transmit_done(Chip2661* chip) {
    chip->transmit_full = false;
    chip->status |= kStat2661TxRdy | kStat2661TxEmt;
}

// Worked out afresh from levels, nothing is latched: after a reset TxRDY is set, so writing TxEN
// to the command register requests an interrupt at once.
bool chip2661_interrupt(const Chip2661* chip) {
    bool rx = (chip->status & kStat2661RxRdy) && (chip->command & kCmd2661RxEn);
    bool tx = (chip->status & kStat2661TxRdy) && (chip->command & kCmd2661TxEn);
    return rx || tx;
}

bool chip2661_dtr(const Chip2661* chip) {
    return chip->command & kCmd2661Dtr;
}
bool chip2661_rts(const Chip2661* chip) {
    return chip->command & kCmd2661Rts;
}
bool chip2661_break(const Chip2661* chip) {
    return chip->command & kCmd2661Break;
}

int chip2661_rate(int code) {
    return kRates[code & 15];
}

// Mode registers FAh and 3Eh give 19200 bits per second, 7 data bits, even parity and 2 stop bits.
LineFormat chip2661_format(const Chip2661* chip) {
    LineFormat f;
    f.bit_rate = chip2661_rate(chip->mode2 & kMode2RateCode);
    f.data_bits = 5 + ((chip->mode1 & kMode1Length) >> 2);
    if (chip->mode1 & kMode1ParityEnable) f.parity = (chip->mode1 & kMode1ParityEven) ? 'E' : 'O';
    // Any stop code other than C0h is reported as 1, including 00h and 80h.
    f.stop_bits = (chip->mode1 & kMode1Stop) == kMode1StopTwo ? 2 : 1;
    return f;
}

}  // namespace platform
