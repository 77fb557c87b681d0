/*
 * Turns pointers into 16-bit segment addresses and back, and keeps spans and text copies within
 * the segment's 10000h bytes.
 */
#include "zemlar2/state/data_segment.h"

namespace zemlar2 {

DataSegment data_segment;

uint16_t segment_address(const void* pointer) {
    return static_cast<uint16_t>(static_cast<const uint8_t*>(pointer) - segment_bytes());
}

uint8_t* segment_span(uint16_t address, uint32_t length) {
    // The sum is formed in 32 bits, so F000h + 1000h gives 10000h and passes as ending exactly at
    // the segment's end.
    if (address + length > sizeof(DataSegment)) return nullptr;
    return segment_bytes() + address;
}

void copy_segment_text(uint16_t address, char* out, size_t max_length) {
    size_t n = 0;
    for (uint32_t a = address; n < max_length && a < sizeof(DataSegment); ++a, ++n) {
        char c = static_cast<char>(segment_bytes()[a]);
        if (c == 0) break;
        out[n] = c;
    }
    out[n] = 0;
}

}  // namespace zemlar2
