// End of process, the host's signals and DOS's break.
#include "platform/process.h"

#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <initializer_list>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/idle.h"

namespace platform {

namespace detail {
volatile std::sig_atomic_t pending_stop = 0;
}  // namespace detail

namespace {

// A second signal came, or the break routine has had its turn: stop now.
volatile std::sig_atomic_t stop_at_once = 0;
// The break routine has been started for this stop.
bool break_taken = false;
CrashHook crash_hook = nullptr;

void on_stop_signal(int signal_number) {
    if (detail::pending_stop)
        stop_at_once = 1;
    else
        detail::pending_stop = signal_number;
    // The next service point looks, and so sees the request.
    detail::quiet_service_points = 0;
}

// The machine's own stop: as a signal's, from a timer's handler too.
void own_stop(int cause) {
    if (detail::pending_stop) return;
    detail::pending_stop = cause;
    detail::quiet_service_points = 0;
}

void on_alarm(int) {
    own_stop(kStopTimeout);
}

// The virtual clock's deadline, in its monotonic hundredths; 0 for none.
uint64_t virtual_deadline = 0;

void look_at_deadline() {
    if (virtual_deadline != 0 && clock_is_virtual() &&
        clock_monotonic_hundredths() >= virtual_deadline) {
        virtual_deadline = 0;
        own_stop(kStopTimeout);
    }
}

void on_crash_signal(int signal_number) {
    if (crash_hook) crash_hook();
    // Die as the signal would have made us die.
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

[[noreturn]] void stop_machine() {
    stop_at_once = 1;
    // Every service point from here on looks, and stops.
    detail::quiet_service_points = 0;
    throw MachineStop{detail::pending_stop > 0 ? static_cast<int>(detail::pending_stop) : 0};
}

}  // namespace

void dos_end_process(uint8_t exit_code) {
    // What the program left half drawn on the console ends with it.
    console_program_ended();
    throw ProcessEnd{exit_code};
}

void install_signal_handlers() {
    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    // SIGPIPE too: the machine's own writes that could raise it (the printer's
    // pipe) hold it off, network sends ask for none, so one comes from outside.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE})
        sigaction(sig, &stop, nullptr);

    struct sigaction crash {};
    crash.sa_handler = on_crash_signal;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &crash, nullptr);
}

void check_stop_request() {
    if (!detail::pending_stop) return;
    if (!stop_at_once) {
        // The program's break routine waits for its console call, and its
        // own service points go on while it runs.
        if (vector_has_routine(kBreakVector)) return;
        // The machine's own stop waits for a program to have ended so.
        if (detail::pending_stop < 0 && !break_taken) return;
    }
    stop_machine();
}

int stop_request() {
    return detail::pending_stop;
}

int stop_signal_for_commands() {
    return detail::pending_stop > 0 ? static_cast<int>(detail::pending_stop) : SIGTERM;
}

void request_machine_stop(int cause) {
    own_stop(cause);
}

void stop_after(unsigned seconds) {
    if (clock_is_virtual()) {
        virtual_deadline = clock_monotonic_hundredths() + uint64_t{seconds} * 100;
        idle_add_hook(look_at_deadline);
        return;
    }
    struct sigaction alarm {};
    alarm.sa_handler = on_alarm;
    sigemptyset(&alarm.sa_mask);
    alarm.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &alarm, nullptr);
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(seconds);
    setitimer(ITIMER_REAL, &timer, nullptr);
}

void stop_request_reset() {
    detail::pending_stop = 0;
    virtual_deadline = 0;
    stop_at_once = 0;
    break_taken = false;
}

namespace detail {

void break_at_console_call() {
    // Inside the routine its console calls start nothing again.
    if (break_taken && !stop_at_once) return;
    if (stop_at_once || !vector_has_routine(kBreakVector)) stop_machine();
    break_taken = true;
    (void)call_vector_routine(kBreakVector);
    // The routine came back instead of ending the program.
    stop_machine();
}

}  // namespace detail

void set_crash_hook(CrashHook hook) {
    crash_hook = hook;
}

ssize_t write_holding_pipe(int fd, const void* bytes, size_t count) {
    sigset_t pipe_signal, before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    ssize_t n = write(fd, bytes, count);
    int write_error = errno;
    if (n < 0 && write_error == EPIPE) {
        timespec no_wait{};
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = write_error;
    return n;
}

}  // namespace platform
