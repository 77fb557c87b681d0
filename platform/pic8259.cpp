// The 8259A model: priority resolution over IRR, IMR and ISR.
#include "platform/pic8259.h"

namespace platform {

namespace {

constexpr uint8_t kOcwSelectMask = 0x18;  // D4 D3: 00 = OCW2, 01 = OCW3, 1x = ICW1
constexpr uint8_t kOcw2 = 0x00;
constexpr uint8_t kOcw3 = 0x08;
constexpr uint8_t kOcw2Command = 0xE0;       // R SL EOI
constexpr uint8_t kOcw3ReadRegister = 0x02;  // RR: act on RIS
constexpr uint8_t kOcw3Ris = 0x01;

// Lowest-numbered set bit, or -1.
int highest_priority(uint8_t bits) {
    return bits ? __builtin_ctz(bits) : -1;
}

}  // namespace

void pic_reset(Pic8259* pic) {
    *pic = Pic8259{};
}

uint8_t pic_read(const Pic8259* pic, int offset) {
    if (offset & 1) return pic->imr;
    return pic->read_isr ? pic->isr : pic->irr;
}

void pic_write(Pic8259* pic, int offset, uint8_t value) {
    if (offset & 1) {
        pic->imr = value;
        return;
    }
    switch (value & kOcwSelectMask) {
        case kOcw2:
            // Non-specific EOI (001) and rotate-on-non-specific (101) both clear
            // the highest-priority bit in service; rotation is not modelled.
            if ((value & kOcw2Command) == kPicEoiNonSpecific || (value & kOcw2Command) == 0xA0) {
                pic_end_of_interrupt(pic);
            } else if ((value & kOcw2Command) == 0x60 || (value & kOcw2Command) == 0xE0) {
                // Specific EOI: the level is in the low three bits.
                pic->isr = static_cast<uint8_t>(pic->isr & ~(1u << (value & 7)));
            }
            break;
        case kOcw3:
            if (value & kOcw3ReadRegister) pic->read_isr = (value & kOcw3Ris) != 0;
            break;
        default:
            // ICW1 would start reinitialisation; the ROM's setup stands.
            break;
    }
}

void pic_set_input(Pic8259* pic, int input, bool level) {
    uint8_t bit = static_cast<uint8_t>(1u << (input & 7));
    pic->irr = static_cast<uint8_t>(level ? (pic->irr | bit) : (pic->irr & ~bit));
}

int pic_pending(const Pic8259* pic) {
    int want = highest_priority(static_cast<uint8_t>(pic->irr & ~pic->imr));
    if (want < 0) return -1;
    int busy = highest_priority(pic->isr);
    // Fully nested: an input in service holds off itself and everything below.
    if (busy >= 0 && busy <= want) return -1;
    return want;
}

int pic_acknowledge(Pic8259* pic) {
    int input = pic_pending(pic);
    if (input >= 0) pic->isr = static_cast<uint8_t>(pic->isr | (1u << input));
    return input;
}

}  // namespace platform
