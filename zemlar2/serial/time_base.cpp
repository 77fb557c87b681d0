// Time of day and busy waits.
#include "zemlar2/serial/time_base.h"

#include "platform/clock.h"

namespace zemlar2 {

uint32_t time_of_day_hundredths() {
    platform::DosTime t = platform::dos_get_time();
    return ((t.hours * 60u + t.minutes) * 60u + t.seconds) * 100u + t.hundredths;
}

int32_t tenths_since(uint32_t mark) {
    uint32_t now = time_of_day_hundredths();
    if (now < mark) now += kHundredthsPerDay;
    return static_cast<int32_t>(now - mark) / 10;
}

namespace {

// Waits ms (a remainder adds a hundredth), or less once the ring has a byte.
void wait_hundredths(uint16_t ms, const RingBuffer* ring) {
    // 16-bit arithmetic as on the original machine: a remainder adds a hundredth.
    uint16_t target = static_cast<uint16_t>(static_cast<uint16_t>(ms + 9u) / 10u);
    uint32_t start = time_of_day_hundredths();
    for (;;) {
        if (ring && ring_not_empty(*ring)) return;
        uint32_t now = time_of_day_hundredths();
        if (now < start) now += kHundredthsPerDay;
        if (now - start >= target) return;
    }
}

}  // namespace

void delay_ms(uint16_t ms) {
    wait_hundredths(ms, nullptr);
}

void delay_ms_or_arrival(uint16_t ms, const RingBuffer& ring) {
    wait_hundredths(ms, &ring);
}

}  // namespace zemlar2
