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

}  // namespace zemlar2
