#include "zemlar2/startup/kept_input.h"

#include "platform/dos.h"
#include "zemlar2/state/data_segment.h"

namespace zemlar2 {

namespace {

constexpr uint8_t kMark[2] = {'R', 'I'};
constexpr uint16_t kChunk = 256;

// The ring's next byte after position p.
uint16_t after(const RingBuffer& ring, uint16_t p) {
    const auto next = static_cast<uint16_t>(p + 1);
    return next == ring.end ? uint16_t{ring.start} : next;
}

uint16_t waiting(const RingBuffer& ring) {
    return static_cast<uint16_t>(ring.end - ring.start - 1 - ring.free);
}

bool write_all(uint16_t handle, const uint8_t* bytes, uint16_t length) {
    const platform::DosResult written = platform::dos_write(handle, bytes, length);
    return written.ok() && written.value == length;
}

}  // namespace

bool write_kept_input(uint16_t handle) {
    const RingBuffer& ring = session().remote_input;
    const uint16_t count = waiting(ring);
    if (count == 0 || ring.end <= ring.start) return true;
    const uint8_t head[4] = {kMark[0], kMark[1], static_cast<uint8_t>(count & 0xFF),
                             static_cast<uint8_t>(count >> 8)};
    if (!write_all(handle, head, sizeof head)) return false;
    // Read in place, not taken: should the hand-over fail, the bytes are
    // still the program's to show.
    uint8_t chunk[kChunk];
    uint16_t in_chunk = 0;
    uint16_t p = ring.out;
    for (uint16_t i = 0; i < count; ++i) {
        p = after(ring, p);
        chunk[in_chunk++] = segment_byte(p);
        if (in_chunk == kChunk || i + 1 == count) {
            if (!write_all(handle, chunk, in_chunk)) return false;
            in_chunk = 0;
        }
    }
    return true;
}

void read_kept_input(uint16_t handle) {
    RingBuffer& ring = session().remote_input;
    uint8_t head[4] = {};
    const platform::DosResult got = platform::dos_read(handle, head, sizeof head);
    if (!got.ok() || got.value != sizeof head || head[0] != kMark[0] || head[1] != kMark[1]) return;
    uint16_t left = static_cast<uint16_t>(head[2] | head[3] << 8);
    uint8_t chunk[kChunk];
    while (left > 0 && ring.free > 0) {
        const uint16_t want = left < kChunk ? left : kChunk;
        const platform::DosResult part = platform::dos_read(handle, chunk, want);
        if (!part.ok() || part.value == 0) return;
        // Put straight into the ring: ring_put would enable interrupts
        // before the routine that serves the port is attached.
        for (uint16_t i = 0; i < part.value && ring.free > 0; ++i) {
            ring.in = after(ring, ring.in);
            segment_byte(ring.in) = chunk[i];
            --ring.free;
        }
        left = static_cast<uint16_t>(left - part.value);
    }
}

}  // namespace zemlar2
