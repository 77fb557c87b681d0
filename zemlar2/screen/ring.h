// RingBuffer: a circular byte buffer in the data segment, described by five
// words of segment addresses. It holds one byte less than its storage. Used by
// the KeyQueue, remote_input (filled by the serial interrupt) and
// printer_output.
#pragma once

#include <cstdint>

#include "shared/le.h"

namespace zemlar2 {

using shared::Le16;

struct RingBuffer {
    Le16 start;  // address of the first byte of the storage
    Le16 end;    // address one past the last byte of the storage
    Le16 in;     // address of the byte most recently put
    Le16 out;    // address of the byte most recently taken
    Le16 free;   // bytes that can still be put
};
static_assert(sizeof(RingBuffer) == 10);

// Places a ring over storage [start, end) and empties it.
void ring_bind(RingBuffer& ring, uint16_t start, uint16_t end);
// in = out = start; free = end - start - 1.
void ring_reset(RingBuffer& ring);
// 1 when stored, 0 when the ring is full (the byte is dropped).
int ring_put(RingBuffer& ring, uint8_t byte);
// ring_put for each byte of a zero-terminated text.
void ring_put_string(RingBuffer& ring, const char* text);
// 1 with the byte, 0 when the ring is empty.
int ring_get(RingBuffer& ring, uint8_t* byte);
// 1 when something is waiting.
int ring_not_empty(const RingBuffer& ring);

}  // namespace zemlar2
