// The time since the machine started, for stamps on what it writes about a
// run (screen lines, events): host milliseconds, or the virtual clock's.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since the machine started (on the virtual clock: since that
// clock began, in its hundredths).
uint64_t uptime_ms();

}  // namespace platform
