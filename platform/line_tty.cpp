// Serial device lines: raw termios with the programmed format, DTR and RTS
// from the chip, DCD/DSR/CTS read back (line_tty_modem.cpp), break, a
// UUCP-style lock file and a flock on the device (line_tty_lock.cpp). A
// device that goes away (a USB adapter pulled) is tried again at its path
// and, once it is back, set up as the chip has it.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/lines.h"

namespace platform::detail {

namespace {

struct Speed {
    int rate;
    speed_t code;
};
// 2000 bit/s has no termios constant; the nearest standard rate stands in.
// The rates above 19200 are beyond the chips, for tty:DEVICE,RATE.
constexpr Speed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {150, B150},
    {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2000, B1800},       {2400, B2400},       {4800, B4800},       {9600, B9600},
    {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
    {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000}};

}  // namespace

bool tty_rate_supported(int rate) {
    // 2000 only stands in for the chip's rate: a device asked for it would not get it.
    if (rate == 2000) return false;
    for (const Speed& s : kSpeeds)
        if (s.rate == rate) return true;
    return false;
}

namespace {

// A gone device's path is tried this often (hundredths): within a second
// of its coming back, at two wake-ups a second while it stays away.
constexpr uint64_t kReopenHundredths = 50;

// Opens the device for our exclusive use, raw; false with the reason (and
// nothing left open) when it cannot be had.
bool open_device(HostLine* line, std::string* error) {
    const std::string& device = line->device;
    auto fail = [&](const std::string& why) {
        *error = why;
        if (line->fd >= 0) close(line->fd);
        line->fd = -1;
        line->saved_termios = false;
        return false;
    };
    line->fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line->fd < 0) {
        if (errno != EBUSY) return fail(strerror(errno));
        long holder = tty_open_holder(device);
        return fail(holder ? "busy: in use by " + tty_process_text(holder)
                           : "busy (in use by another program)");
    }
    if (!isatty(line->fd)) return fail("not a terminal device");
    // Tools that keep no lock file hold the device by flock; we take it too.
    if (flock(line->fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return fail(std::string("cannot lock: ") + strerror(errno));
        long holder = tty_flock_holder(line->fd);
        return fail(holder ? "locked by " + tty_process_text(holder) : "locked by another program");
    }
    // Exclusive use: a second open by anyone but root fails with EBUSY.
    if (ioctl(line->fd, TIOCEXCL) != 0) return fail(std::string("busy: ") + strerror(errno));
    if (tcgetattr(line->fd, &line->saved) != 0) return fail(strerror(errno));
    line->saved_termios = true;
    termios t = line->saved;
    cfmakeraw(&t);
    // Modem status is read with TIOCMGET; it must not gate reads.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(line->fd, TCSANOW, &t);
    tcflush(line->fd, TCIOFLUSH);
    tty_modem_start(line);
    line_rewatch(line);
    return true;
}

// The next try of a gone device's path, on a fixed grid.
void schedule_reopen(TtyState* t, uint64_t now) {
    if (t->next_look == UINT64_MAX) t->next_look = now;
    do t->next_look += kReopenHundredths;
    while (t->next_look <= now + 1);
}

void try_reopen(HostLine* line, uint64_t now) {
    schedule_reopen(&line->tty, now);
    std::string error;
    if (!tty_keep_lock(line, &error) || !open_device(line, &error)) {
        // Back but held by another: the title says by whom.
        line_set_state(line, access(line->device.c_str(), F_OK) == 0 ? error : "device gone");
        return;
    }
    line->tty.gone = false;
    if (line->tty.modem != TtyModem::polled) line->tty.next_look = UINT64_MAX;
    // The chip's outputs as they stand, rate, framing and DTR/RTS, are
    // applied to the device at the next pump; the new inputs reach the chip.
    line->fresh = true;
    line->changed = true;
    line_set_state(line, "open");
}

}  // namespace

bool tty_open(HostLine* line, const std::string& device, const LineFormat& fixed,
              std::string* error) {
    if (!tty_take_lock(line, device, error)) return false;
    line->fixed = fixed;
    line->device = device;
    if (!open_device(line, error)) {
        tty_remove_lock(line);
        return false;
    }
    line->kind = LineKind::tty;
    line_set_state(line, "open");
    return true;
}

void tty_format_termios(const LineFormat& f, termios* t) {
    for (const Speed& s : kSpeeds)
        if (s.rate == f.bit_rate) {
            cfsetispeed(t, s.code);
            cfsetospeed(t, s.code);
        }
    t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    switch (f.data_bits) {
        case 5:
            t->c_cflag |= CS5;
            break;
        case 6:
            t->c_cflag |= CS6;
            break;
        case 7:
            t->c_cflag |= CS7;
            break;
        default:
            t->c_cflag |= CS8;
            break;
    }
    if (f.parity == 'O') t->c_cflag |= PARENB | PARODD;
    if (f.parity == 'E') t->c_cflag |= PARENB;
    if (f.stop_bits == 2) t->c_cflag |= CSTOPB;
}

void tty_apply_format(HostLine* line) {
    if (line->fd < 0) return;
    termios t{};
    if (tcgetattr(line->fd, &t) != 0) return;
    tty_format_termios(line->fixed.bit_rate ? line->fixed : line->outputs.format, &t);
    tcsetattr(line->fd, TCSANOW, &t);
}

void tty_apply_outputs(HostLine* line) {
    if (line->fd < 0) return;
    // Devices without modem control (a pseudo-terminal) refuse; that is fine.
    int bits = TIOCM_DTR;
    ioctl(line->fd, line->outputs.dtr ? TIOCMBIS : TIOCMBIC, &bits);
    bits = TIOCM_RTS;
    ioctl(line->fd, line->outputs.rts ? TIOCMBIS : TIOCMBIC, &bits);
}

void tty_send_break(HostLine* line) {
    if (line->fd < 0) return;
    // The break follows what was already sent, as on the chip: what waits
    // here goes into the device's queue first, then that queue drains.
    for (int tries = 0; !line->out.empty() && line->fd >= 0 && tries < 100; ++tries) {
        line_flush(line);
        pollfd p{line->fd, POLLOUT, 0};
        if (!line->out.empty()) poll(&p, 1, 10);
    }
    if (line->fd < 0) return;
    tcdrain(line->fd);
    tcsendbreak(line->fd, 0);
}

void tty_close(HostLine* line) {
    tty_modem_stop(line);
    if (line->fd >= 0) {
        if (line->saved_termios) tcsetattr(line->fd, TCSANOW, &line->saved);
        ioctl(line->fd, TIOCNXCL);
    }
    line_drop(line);
    tty_remove_lock(line);
}

void tty_gone(HostLine* line) {
    if (line->tty.gone) return;
    tty_modem_stop(line);
    // Its settings went with it; the device that comes back has its own.
    line->saved_termios = false;
    line->tty.gone = true;
    line_drop(line);
    schedule_reopen(&line->tty, clock_monotonic_hundredths());
}

bool tty_look_due(HostLine* line) {
    TtyState& t = line->tty;
    if (t.wake_fd >= 0 && host_ready(t.wake_fd, POLLIN)) return true;
    if (t.next_look == UINT64_MAX) return false;
    // Once after each idle sleep, which may have ended for the look; the
    // slow checks of a busy machine see to it otherwise.
    uint64_t sleeps = idle_sleeps();
    if (sleeps == t.sleeps_seen) return false;
    t.sleeps_seen = sleeps;
    return true;
}

void tty_check(HostLine* line, uint64_t now) {
    if (line->tty.gone) {
        if (now + 1 >= line->tty.next_look) try_reopen(line, now);
        return;
    }
    if (line->fd >= 0 && !tty_modem_check(line, now)) tty_gone(line);
}

uint32_t tty_idle_limit(const HostLine* line, uint64_t now) {
    uint64_t next = line->tty.next_look;
    if (next == UINT64_MAX) return kLongestIdleSleep;
    if (next <= now + 1) return 1;
    return static_cast<uint32_t>(std::min<uint64_t>(next - now, kLongestIdleSleep));
}

}  // namespace platform::detail
