// Faults the tests inject into the machine: a disk that fills at the n-th
// DOS write, a DOS read that fails at the n-th read, a line that drops,
// floods or corrupts at its n-th received byte, and a hang-up signal at the
// n-th service point. Nothing is armed in a real run; while nothing is, each
// hook costs one test of a flag.
//
// Arming also counts: faults_counted() tells how many of each event a run
// made, which is how a sweep knows every n to try.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

enum class LinePort : uint8_t;

// What happens at the n-th event of its kind.
enum class Fault : uint8_t {
    none,           // only count
    disk_full,      // the disk fills in the n-th write: no file grows from then on
    read_error,     // the n-th read answers a DOS error and reads nothing
    line_drop,      // the n-th byte never comes: carrier gone, the connection ended
    line_flood,     // the n-th byte is followed by a burst of kFloodBytes bytes
    line_corrupt,   // the n-th byte comes changed, with parity and framing errors
    hangup_signal,  // SIGHUP arrives at the n-th service point
};

// Bytes of a flood; more than the remote input buffer of any setup holds.
constexpr size_t kFloodBytes = 9000;
// The byte a flood is made of.
constexpr uint8_t kFloodByte = 'F';
// What a corrupted byte is XORed with, and the error bits it comes with.
constexpr uint8_t kCorruptMask = 0x5A;
constexpr uint8_t kCorruptErrorBits = 0x08 | 0x20;

// Events counted since faults_arm (writes and reads of at least one byte).
struct FaultCounts {
    uint32_t writes = 0;
    uint32_t reads = 0;
    uint32_t received = 0;  // bytes the lines handed to the chips, flood bytes not counted
    uint32_t service_points = 0;
};

// Starts counting from zero with the fault due at the at-th event of its
// kind (1 = the first); Fault::none or at 0 only counts.
void faults_arm(Fault fault, uint32_t at);
// Stops counting; nothing is armed any more.
void faults_off();
// While held nothing is counted and nothing comes (a test's own calls
// between two runs of a program); faults_arm lets go.
void faults_hold(bool held);
// The counts since faults_arm.
FaultCounts faults_counted();
// Whether the armed fault has happened.
bool fault_happened();

namespace detail {
// Whether faults are armed (counting or due): the hooks' one test.
extern bool faults_watching;
// dos_write's hook: the bytes of count the disk still takes, writing at
// position of a file of size bytes.
uint16_t fault_write_room(uint16_t count, uint64_t position, uint64_t size);
// dos_read's hook: true when this read fails.
bool fault_read_fails(uint16_t count);
// line_receive's hook before the line is asked: true with a flood byte to
// hand out instead.
bool fault_flood_byte(uint8_t* byte, uint8_t* error_bits);
// line_receive's hook on a byte taken from the line: false when the line
// dropped instead; may change the byte and its error bits.
bool fault_received(LinePort port, uint8_t* byte, uint8_t* error_bits);
// service_point's hook.
void fault_service_point();
}  // namespace detail

}  // namespace platform
