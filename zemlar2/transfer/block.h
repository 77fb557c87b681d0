// The block transfer's wire format: numbered 128-byte blocks with a checksum
// or a CRC, the control bytes, the block record and the reply rule that both
// the receiver and the sender rest on.
#pragma once

#include <cstdint>

namespace zemlar2 {

// Control bytes on the line.
constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kCrcStart = 0x43;  // the letter C
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kControlC = 0x03;
// What the sender fills a last block out with.
constexpr uint8_t kBlockFill = 0x1A;

constexpr int kBlockData = 128;

// The check a block carries.
constexpr uint8_t kMethodChecksum = 1;
constexpr uint8_t kMethodCrc = 2;

// One block in memory, in line order up to the check bytes.
struct TransferBlock {
    uint8_t start;  // SOH or EOT
    uint8_t number;
    uint8_t complement;
    uint8_t data[kBlockData];
    uint8_t check[2];  // checksum, or CRC high then low
    uint8_t method;    // kMethodChecksum or kMethodCrc
};
static_assert(sizeof(TransferBlock) == 134);

// What reading one block gave.
enum class BlockOutcome : int {
    local_abort = -2,
    good = 1,
    end_of_file = 2,
    repeated = 3,
    out_of_sequence = 4,
    short_block = 5,
    bad_header = 6,
    bad_check = 7,
    nothing_received = 8,
};

// One byte into the CRC (polynomial 1021h, bit by bit, top bit first).
uint16_t crc_step(uint8_t byte, uint16_t crc);
// The sum of the 128 data bytes modulo 256.
uint8_t block_checksum(const TransferBlock& block);
// The block's check bytes agree with its data under its method.
bool block_check_ok(const TransferBlock& block);
// Waits up to tenths tenths of a second for a byte from remote_input; false
// at time-out. A byte already waiting is taken at once.
bool wait_for_byte(uint8_t& into, int tenths);
// ACK at once; any other reply only after 150 ms of quiet, with what came
// before it thrown away.
void send_reply(uint8_t byte);
// Empties remote_input with the interrupt routine kept out.
void discard_remote_input();

}  // namespace zemlar2
