// The ring operations over a RingBuffer (the record itself lies with the
// program's state).
#pragma once

#include <cstdint>

#include "zemlar2/state/ring_buffer.h"

namespace zemlar2 {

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
