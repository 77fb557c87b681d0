// End of process and the host's signals.
#include "platform/process.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <initializer_list>

#include "platform/cpu.h"

namespace platform {

namespace {

volatile sig_atomic_t pending_stop = 0;
CrashHook crash_hook = nullptr;

void on_stop_signal(int signal_number) {
    pending_stop = signal_number;
    // The next service point looks, and so sees the request.
    detail::quiet_service_points = 0;
}

void on_crash_signal(int signal_number) {
    if (crash_hook) crash_hook();
    // Die as the signal would have made us die.
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

}  // namespace

void dos_end_process(uint8_t exit_code) {
    throw ProcessEnd{exit_code};
}

void install_signal_handlers() {
    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &stop, nullptr);

    struct sigaction crash {};
    crash.sa_handler = on_crash_signal;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &crash, nullptr);

    // A line whose peer went away must not kill us; writes report EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
}

void check_stop_request() {
    if (pending_stop) throw MachineStop{pending_stop};
}

int stop_request() {
    return pending_stop;
}

void set_crash_hook(CrashHook hook) {
    crash_hook = hook;
}

}  // namespace platform
