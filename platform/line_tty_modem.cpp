// A serial device's modem inputs (DCD, DSR, CTS), as the chip sees them.
//
// They are asked for once at open. A device that has none (a pseudo-
// terminal, which answers ENOTTY) has them fixed: all on, as a three-wire
// cable, and is never asked again. Otherwise a thread of the line waits in
// TIOCMIWAIT for their next change and tells the main line through an
// eventfd that the idle wait watches, so an idle line costs nothing and a
// change is seen at once; the main line then reads them itself. A device
// that cannot wait for them is asked ten times a second instead.
//
// The thread does nothing but wait and tell; it is ended by a signal of our
// own (a waiting ioctl returns EINTR), sent until it has gone, since one may
// come just before it starts waiting.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/lines.h"

namespace platform::detail {

namespace {

int host_get(int fd, int* bits) {
    return ioctl(fd, TIOCMGET, bits);
}
int host_wait(int fd, int bits) {
    return ioctl(fd, TIOCMIWAIT, bits);
}
constexpr TtyModemCalls kHostCalls{host_get, host_wait};
std::atomic<const TtyModemCalls*> calls{&kHostCalls};

// The inputs the chip is shown.
constexpr int kWaitedBits = TIOCM_CAR | TIOCM_DSR | TIOCM_CTS;
// A device that cannot wait is asked this often (hundredths).
constexpr uint64_t kPollHundredths = 10;
// After a change, and after the thread's start, the inputs are read once
// more a little later: a change while the thread was not yet waiting (it
// had just started, or was between two waits) wakes no one.
constexpr uint64_t kSettleHundredths = 10;

struct Waiter {
    bool used = false;  // the slot is taken (main line only)
    pthread_t thread{};
    int fd = -1;
    int wake = -1;
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    std::atomic<int> failure{0};  // errno that ended the waits (0: told to stop)
};
Waiter waiters[kLinePorts];

int wake_signal() {
    return SIGRTMIN + 2;
}

void on_wake_signal(int) {}

void tell(Waiter* w) {
    uint64_t one = 1;
    (void)!write(w->wake, &one, sizeof one);
}

void* wait_for_changes(void* slot) {
    Waiter* w = static_cast<Waiter*>(slot);
    while (!w->stop.load(std::memory_order_acquire)) {
        if (calls.load()->wait(w->fd, kWaitedBits) == 0) {
            tell(w);
            continue;
        }
        if (errno == EINTR) continue;
        // Not supported, or the device went away.
        w->failure.store(errno);
        break;
    }
    w->ended.store(true, std::memory_order_release);
    tell(w);
    return nullptr;
}

bool start_waiter(HostLine* line) {
    int slot = 0;
    while (slot < kLinePorts && waiters[slot].used) ++slot;
    if (slot == kLinePorts) return false;
    Waiter* w = &waiters[slot];
    w->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (w->wake < 0) return false;
    static const bool installed = [] {
        struct sigaction wake {};
        wake.sa_handler = on_wake_signal;
        sigemptyset(&wake.sa_mask);
        // No SA_RESTART: the waiting ioctl is to return.
        sigaction(wake_signal(), &wake, nullptr);
        return true;
    }();
    (void)installed;
    w->fd = line->fd;
    w->stop.store(false);
    w->ended.store(false);
    w->failure.store(0);
    // The thread takes no signal but its own: the rest are the main line's.
    sigset_t only_wake, before;
    sigfillset(&only_wake);
    sigdelset(&only_wake, wake_signal());
    pthread_sigmask(SIG_SETMASK, &only_wake, &before);
    bool made = pthread_create(&w->thread, nullptr, wait_for_changes, w) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!made) {
        close(w->wake);
        w->wake = -1;
        return false;
    }
    pthread_setname_np(w->thread, "modem");
    w->used = true;
    line->tty.waiter = slot;
    line->tty.wake_fd = w->wake;
    idle_watch(w->wake, POLLIN);
    return true;
}

void end_waiter(HostLine* line) {
    Waiter* w = &waiters[line->tty.waiter];
    w->stop.store(true, std::memory_order_release);
    while (!w->ended.load(std::memory_order_acquire)) {
        pthread_kill(w->thread, wake_signal());
        timespec moment{0, 200'000};
        nanosleep(&moment, nullptr);
    }
    pthread_join(w->thread, nullptr);
    idle_unwatch(w->wake);
    close(w->wake);
    w->wake = -1;
    w->fd = -1;
    w->used = false;
    line->tty.waiter = -1;
    line->tty.wake_fd = -1;
}

void take_bits(HostLine* line, int bits) {
    line->modem.dcd = bits & TIOCM_CAR;
    line->modem.dsr = bits & TIOCM_DSR;
    line->modem.cts = bits & TIOCM_CTS;
}

// The errors of a device that went away.
bool device_went(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

// Reads the inputs; false when the device has gone.
bool read_inputs(HostLine* line) {
    int bits = 0;
    if (calls.load()->get(line->fd, &bits) == 0) {
        take_bits(line, bits);
        return true;
    }
    // Anything else leaves them as they were, to be asked again.
    return !device_went(errno);
}

}  // namespace

void tty_set_modem_calls(const TtyModemCalls* replacement) {
    calls.store(replacement ? replacement : &kHostCalls);
}

void tty_modem_start(HostLine* line) {
    TtyState& t = line->tty;
    t.next_look = UINT64_MAX;
    int bits = 0;
    if (calls.load()->get(line->fd, &bits) != 0) {
        // No modem lines to read: a three-wire connection, always there.
        t.modem = TtyModem::fixed;
        line->modem = ModemInputs{true, true, true};
        return;
    }
    take_bits(line, bits);
    if (start_waiter(line)) {
        t.modem = TtyModem::waited;
        t.next_look = clock_monotonic_hundredths() + kSettleHundredths;
        return;
    }
    t.modem = TtyModem::polled;
    t.next_look = clock_monotonic_hundredths() + kPollHundredths;
}

void tty_modem_stop(HostLine* line) {
    if (line->tty.waiter >= 0) end_waiter(line);
    line->tty.modem = TtyModem::fixed;
    line->tty.next_look = UINT64_MAX;
}

bool tty_modem_check(HostLine* line, uint64_t now) {
    TtyState& t = line->tty;
    if (t.waiter >= 0) {
        Waiter* w = &waiters[t.waiter];
        uint64_t count = 0;
        bool told =
            host_ready(t.wake_fd, POLLIN) && read(t.wake_fd, &count, sizeof count) == sizeof count;
        if (!told) host_drained(t.wake_fd, POLLIN);
        if (w->ended.load(std::memory_order_acquire)) {
            int failure = w->failure.load();
            end_waiter(line);
            if (device_went(failure)) return false;
            // The device cannot wait for its inputs: they are asked instead.
            t.modem = TtyModem::polled;
            t.next_look = now;
        } else if (told) {
            t.next_look = now + kSettleHundredths;
            return read_inputs(line);
        }
    }
    // A look is due within the hundredth: the idle sleep that ended for it
    // may have ended that much before it on this clock.
    if (t.next_look == UINT64_MAX || now + 1 < t.next_look) return true;
    if (t.modem != TtyModem::polled) {
        t.next_look = UINT64_MAX;
        return read_inputs(line);
    }
    // Polled on a fixed grid, so a look that came early by a hundredth does
    // not make the next one come sooner.
    do t.next_look += kPollHundredths;
    while (t.next_look <= now + 1);
    return read_inputs(line);
}

}  // namespace platform::detail
