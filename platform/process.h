// Process end and host signals. DOS end of process (INT 21h 4Ch) unwinds the
// running program back to the batch processor, which closes the files it left
// open.
//
// A termination signal (TERM, HUP, INT, QUIT, USR1, USR2, PIPE) is DOS's
// Ctrl-Break: a program that has set its break address (vector 23h) has that
// routine run once, at its next console call (DOS 01h or 06h), where its
// state is consistent, and is expected to end itself there. Without such a
// routine, after it, or on a second signal, the next service point stops the
// whole machine (MachineStop), so a program that never polls the keyboard
// cannot keep it alive.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <cstdint>

namespace platform {

// Thrown by dos_end_process and caught only by the batch processor (or by a
// test harness that runs the program in-process).
struct ProcessEnd {
    uint8_t exit_code;
};

// Thrown when a termination signal stops the machine (signal_number 0:
// the machine's own stop, below).
struct MachineStop {
    int signal_number;
};

// The vector of DOS's Ctrl-Break exit address.
constexpr uint8_t kBreakVector = 0x23;

// INT 21h function 4Ch.
[[noreturn]] void dos_end_process(uint8_t exit_code);

// write(), with the SIGPIPE that a reader gone away would raise (which
// would stop the machine) held off and the one this write raised taken
// back, so that only one sent from outside still counts: the error is EPIPE.
// The printer's sink, the screen lines and the events all write so.
ssize_t write_holding_pipe(int fd, const void* bytes, size_t count);

// Installs the handlers for the termination signals (flag only) and for the
// crash signals (restore the terminal, then die as the signal would).
void install_signal_handlers();
// Throws MachineStop when a termination signal must stop the machine now.
void check_stop_request();
// The first termination signal that arrived, or 0 (negative: the machine's
// own stop, kStopRunOver or kStopTimeout).
int stop_request();
// The signal a host command running meanwhile is given: the one that came,
// or SIGTERM for the machine's own stop.
int stop_signal_for_commands();

// The machine's own stop, for a run with nobody at the keys: the run is
// over, or the time it was given ran out. The program's break routine ends
// it as Quit does at its next console call, as for a signal, and a host
// command running meanwhile is ended (SIGTERM, then SIGKILL). Unlike a
// signal's stop, the batch file goes on until a program has ended so: one
// handing over (EXE) is started again and ends at its first console call,
// so that it leaves its own files as Quit does. A signal after it stops the
// machine at once.
constexpr int kStopRunOver = -1;
constexpr int kStopTimeout = -2;
void request_machine_stop(int cause);
// kStopTimeout once `seconds` have passed (on the host clock by a timer,
// which also ends a host command's wait; on the virtual clock when an idle
// wait passes the time).
void stop_after(unsigned seconds);
// Forgets a stop request and its break (tests).
void stop_request_reset();

namespace detail {
// The first termination signal, 0 for none (set by the handler).
extern volatile std::sig_atomic_t pending_stop;
// The break check's work once a stop is pending.
void break_at_console_call();
}  // namespace detail

// DOS's break check at its console calls: on a stop request, runs the
// program's break routine, or stops the machine.
inline void dos_check_break() {
    if (detail::pending_stop) detail::break_at_console_call();
}

// Work to do from a crash handler: must be async-signal-safe.
using CrashHook = void (*)();
void set_crash_hook(CrashHook hook);

}  // namespace platform
