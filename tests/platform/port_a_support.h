// Port A's 2661 driven through its registers, as the program drives it, for
// tests of the host line behind it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/chip2661.h"
#include "platform/cpu.h"
#include "platform/lines.h"
#include "tests/support/monotonic.h"

namespace port_a {

constexpr uint16_t kA = 0xE8;
// Receiver, transmitter, DTR and RTS on.
constexpr uint8_t kOnline =
    platform::kCmd2661Dtr | platform::kCmd2661Rts | platform::kCmd2661RxEn | platform::kCmd2661TxEn;

// The machine as it is switched on, its lines not configured.
inline void fresh_machine() {
    platform::lines_reset_configuration();
    platform::machine_reset();
}
// Every line closed and the machine reset, for the next test.
inline void close_machine() {
    platform::interrupts_enable(false);
    platform::lines_close_all();
    platform::machine_reset();
}

// What the program's port set-up writes: command, mode registers, command.
inline void program(uint8_t mr1, uint8_t mr2) {
    platform::port_out(kA + 3, kOnline);
    platform::port_in(kA + 3);
    platform::port_out(kA + 2, mr1);
    platform::port_out(kA + 2, mr2);
    platform::port_out(kA + 3, kOnline);
}

// Runs service points (the line is looked at every few of them), a byte
// the chip received going onto *received, and `between` after each round,
// until `done` or the real-time bound.
template <typename Done, typename Between>
bool serve_until(Done done, int milliseconds, std::string* received, Between between) {
    long long deadline = monotonic::now_ms() + milliseconds;
    bool ok = false;
    while (!(ok = done()) && monotonic::now_ms() < deadline) {
        platform::interrupts_enable(true);
        for (int i = 0; i < 200; ++i) platform::service_point();
        platform::interrupts_enable(false);
        if (platform::port_in(kA + 1) & platform::kStat2661RxRdy)
            received->push_back(static_cast<char>(platform::port_in(kA)));
        between();
    }
    return ok;
}

}  // namespace port_a
