// Ring operations. The main line disables interrupts around each update,
// because the serial interrupt fills remote_input.
#include "zemlar2/screen/ring.h"

#include "platform/cpu.h"
#include "zemlar2/state/data_segment.h"

namespace zemlar2 {

void ring_bind(RingBuffer& ring, uint16_t start, uint16_t end) {
    ring.start = start;
    ring.end = end;
    ring_reset(ring);
}

// in equal to out means empty, so one byte of storage always stays unused: 256 bytes hold 255.
void ring_reset(RingBuffer& ring) {
    ring.in = ring.start;
    ring.out = ring.start;
    ring.free = static_cast<uint16_t>(ring.end - ring.start - 1);
}

// in names the last byte stored, so it steps on and wraps before the write; after a reset the
// first byte lands at start + 1. A successful put leaves interrupts enabled, whatever they were
// before.
int ring_put(RingBuffer& ring, uint8_t byte) {
    if (ring.free == 0) return 0;
    platform::interrupts_enable(false);
    uint16_t in = static_cast<uint16_t>(ring.in + 1);
    if (in == ring.end) in = ring.start;
    ring.in = in;
    segment_byte(in) = byte;
    --ring.free;
    platform::interrupts_enable(true);
    return 1;
}

void ring_put_string(RingBuffer& ring, const char* text) {
    while (*text) ring_put(ring, static_cast<uint8_t>(*text++));
}

// out names the last byte taken and also steps before the read. When the ring is empty *byte is
// left alone.
int ring_get(RingBuffer& ring, uint8_t* byte) {
    if (ring.out == ring.in) return 0;
    platform::interrupts_enable(false);
    uint16_t out = static_cast<uint16_t>(ring.out + 1);
    if (out == ring.end) out = ring.start;
    ring.out = out;
    uint8_t value = segment_byte(out);
    ++ring.free;
    platform::interrupts_enable(true);
    *byte = value;
    return 1;
}

int ring_not_empty(const RingBuffer& ring) {
    return ring.in != ring.out ? 1 : 0;
}

}  // namespace zemlar2
