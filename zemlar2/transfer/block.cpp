/*
 * Checks the data of transfer blocks and provides the timed read and the reply that a block
 * transfer alternates between, both working on the session's remote_input ring.
 */
#include "zemlar2/transfer/block.h"

#include "platform/cpu.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/serial/time_base.h"
#include "zemlar2/state/data_segment.h"

namespace zemlar2 {

namespace {

constexpr uint16_t kCrcPolynomial = 0x1021;
constexpr uint16_t kReplyQuietMs = 150;

}  // namespace

uint16_t crc_step(uint8_t byte, uint16_t crc) {
    // Message bits enter at the bottom, so the two check bytes must follow the data, high byte
    // first, to bring an intact block to zero.
    for (int bit = 7; bit >= 0; --bit) {
        bool top = (crc & 0x8000) != 0;
        crc = static_cast<uint16_t>((crc << 1) | ((byte >> bit) & 1));
        if (top) crc ^= kCrcPolynomial;
    }
    return crc;
}

uint8_t block_checksum(const TransferBlock& block) {
    // The sum wraps at 256: 128 bytes of 0x1A add up to 3328 and give 0.
    uint8_t sum = 0;
    for (uint8_t b : block.data) sum = static_cast<uint8_t>(sum + b);
    return sum;
}

bool block_check_ok(const TransferBlock& block) {
    if (block.method != kMethodCrc) return block_checksum(block) == block.check[0];
    uint16_t crc = 0;
    for (uint8_t b : block.data) crc = crc_step(b, crc);
    crc = crc_step(block.check[0], crc);
    crc = crc_step(block.check[1], crc);
    return crc == 0;
}

bool wait_for_byte(uint8_t& into, int tenths) {
    uint32_t mark = time_of_day_hundredths();
    // The time is tested first, so tenths must be at least 1 for the ring to be looked at.
    while (tenths_since(mark) < tenths)
        if (ring_get(session().remote_input, &into)) return true;
    return false;
}

void discard_remote_input() {
    platform::interrupts_enable(false);
    ring_reset(session().remote_input);
    // Interrupts are on afterwards, whatever their state before the call.
    platform::interrupts_enable(true);
}

void send_reply(uint8_t byte) {
    if (byte != kAck) {
        // The rest of a bad block may still be arriving, and would otherwise be read as the start
        // of the next one.
        while (ring_arrival_within(session().remote_input, kReplyQuietMs)) {
        }
        discard_remote_input();
    }
    send_char(byte);
}

}  // namespace zemlar2
