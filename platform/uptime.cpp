#include "platform/uptime.h"

#include <ctime>

#include "platform/clock.h"

namespace platform {

namespace {

uint64_t host_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u +
           static_cast<uint64_t>(ts.tv_nsec) / 1'000'000u;
}

// Taken when the program is loaded, before anything it does is stamped.
const uint64_t started_ms = host_ms();

}  // namespace

uint64_t uptime_ms() {
    if (clock_is_virtual()) return clock_monotonic_hundredths() * 10u;
    return host_ms() - started_ms;
}

}  // namespace platform
