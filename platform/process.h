// Process end and host signals. DOS end of process (INT 21h 4Ch) unwinds the
// running program back to the batch processor, which closes the files it left
// open; termination signals end the whole machine cleanly at the next service
// point.
#pragma once

#include <cstdint>

namespace platform {

// Thrown by dos_end_process and caught only by the batch processor (or by a
// test harness that runs the program in-process).
struct ProcessEnd {
    uint8_t exit_code;
};

// Thrown when SIGINT, SIGTERM or SIGHUP asked the machine to stop.
struct MachineStop {
    int signal_number;
};

// INT 21h function 4Ch.
[[noreturn]] void dos_end_process(uint8_t exit_code);

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (flag only) and for the
// crash signals (restore the terminal, then die as the signal would).
void install_signal_handlers();
// Throws MachineStop when a termination signal has arrived.
void check_stop_request();
// The signal that asked to stop, or 0.
int stop_request();

// Work to do from a crash handler: must be async-signal-safe.
using CrashHook = void (*)();
void set_crash_hook(CrashHook hook);

}  // namespace platform
