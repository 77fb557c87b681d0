// The program's data segment: exactly 64 KiB holding a null page, the
// SessionImage at a fixed offset, the other static data, the heap and the
// stack area. Every address that the program keeps in its state is a 16-bit
// offset into this segment, so ZEMLAR.SAV stays valid across restarts and no
// byte of any file can make the program touch memory outside the segment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zemlar2/state/autopilot_state.h"
#include "zemlar2/state/port_state.h"
#include "zemlar2/state/session_image.h"
#include "zemlar2/state/slave_state.h"

namespace zemlar2 {

constexpr uint16_t kImageAddress = 0x0100;
// The heap, which the buffer layout divides, runs from here...
constexpr uint16_t kHeapStart = 0x1400;
// ...up to 1024 bytes below the stack pointer the program starts with, whose
// stack reaches up to FFF0h: 56 KiB of free memory, as a 64 KiB data segment
// with this program's static data would leave.
constexpr uint16_t kStackPointer = 0xF800;
constexpr uint16_t kMemoryTop = kStackPointer - 1024;

// Static data other than the SessionImage.
struct Statics {
    PortState port;
    uint8_t keyboard_carry;    // first byte of the next key sequence, 0 for none
    uint8_t message_row_kept;  // the message row keeps its text until the next key
    SlaveState slave;
    AutopilotState autopilot;
};

struct DataSegment {
    uint8_t null_page[kImageAddress];
    SessionImage image;
    Statics statics;
    uint8_t unused[kHeapStart - kImageAddress - sizeof(SessionImage) - sizeof(Statics)];
    uint8_t heap[kMemoryTop - kHeapStart];
    uint8_t stack[0x10000 - kMemoryTop];
};
static_assert(sizeof(DataSegment) == 0x10000);
static_assert(offsetof(DataSegment, image) == kImageAddress);
static_assert(offsetof(DataSegment, heap) == kHeapStart);
static_assert(alignof(DataSegment) == 1);

// The one data segment; zeroed at each start of the program.
extern DataSegment data_segment;

inline SessionImage& session() {
    return data_segment.image;
}
inline Settings& settings() {
    return data_segment.image.setup.settings;
}
inline Statics& statics() {
    return data_segment.statics;
}

// The segment as bytes: any 16-bit address is inside it.
inline uint8_t* segment_bytes() {
    return reinterpret_cast<uint8_t*>(&data_segment);
}
inline uint8_t& segment_byte(uint16_t address) {
    return segment_bytes()[address];
}
// True when the address lies inside the current Settings record.
inline bool address_in_settings(const void* address) {
    auto* p = static_cast<const uint8_t*>(address);
    auto* first = reinterpret_cast<const uint8_t*>(&settings());
    return p >= first && p < first + sizeof(Settings);
}
// The segment address of a byte that lies inside the segment.
uint16_t segment_address(const void* pointer);
// A pointer to length bytes at a segment address, or nullptr when they would
// run past the segment's end.
uint8_t* segment_span(uint16_t address, uint32_t length);
// Copies up to max_length characters of a zero-terminated text that starts at
// a segment address, stopping at the segment's end; always terminates out.
void copy_segment_text(uint16_t address, char* out, size_t max_length);

}  // namespace zemlar2
