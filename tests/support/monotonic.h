// The host's monotonic clock in milliseconds, for real-time bounds in tests
// that talk to real peers.
#pragma once

#include <time.h>

namespace monotonic {

// Milliseconds of the monotonic clock.
inline long long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace monotonic
