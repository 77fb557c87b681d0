// An 8259A programmable interrupt controller as the machine's ROM left it at
// power-on: edge/level details aside, eight inputs with fixed vectors (a base
// chosen by the board), fully nested priority (input 0 highest), the mask
// register on the odd port, non-specific EOI and the OCW3 register-read
// select on the even port. Initialisation words are not modelled: the
// program never reprograms the controllers.
//
// Inputs are level-sensitive: IRR mirrors the request lines as they stand,
// so a chip whose condition is gone is no longer requested.
#pragma once

#include <cstdint>

namespace platform {

// Register names as on the datasheet.
struct Pic8259 {
    uint8_t irr = 0;        // interrupt request register (the input levels)
    uint8_t isr = 0;        // in-service register
    uint8_t imr = 0xFF;     // interrupt mask register (1 = masked)
    bool read_isr = false;  // OCW3 RIS: the even port reads ISR (else IRR)
};

// Even-port command bytes the program uses.
constexpr uint8_t kPicEoiNonSpecific = 0x20;  // OCW2: clear the highest ISR bit
constexpr uint8_t kPicReadIrr = 0x0A;         // OCW3: even port reads IRR
constexpr uint8_t kPicReadIsr = 0x0B;         // OCW3: even port reads ISR

// Power-on state: everything masked, nothing requested or in service.
void pic_reset(Pic8259* pic);
// Processor side: offset 0 is the command port, 1 the mask port.
uint8_t pic_read(const Pic8259* pic, int offset);
void pic_write(Pic8259* pic, int offset, uint8_t value);
// A non-specific EOI: the highest-priority input in service (the lowest
// set bit) leaves service.
inline void pic_end_of_interrupt(Pic8259* pic) {
    pic->isr = static_cast<uint8_t>(pic->isr & (pic->isr - 1));
}
// Line side: sets the level of request input 0-7.
void pic_set_input(Pic8259* pic, int input, bool level);
// The levels of all eight inputs at once (bit n: input n).
inline void pic_set_inputs(Pic8259* pic, uint8_t levels) {
    pic->irr = levels;
}
// The input that would interrupt now (requested, unmasked, of higher priority
// than every input in service), or -1. This is the INT output.
int pic_pending(const Pic8259* pic);
// INTA: the pending input moves into service; returns it (or -1 if none).
int pic_acknowledge(Pic8259* pic);

}  // namespace platform
