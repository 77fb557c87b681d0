// Serial device lines: raw termios with the programmed format, DTR and RTS
// from the chip, DCD/DSR/CTS read back, break, a UUCP-style lock file
// (LCK..name holding the owner's PID in ASCII) and a flock on the device.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/lines.h"

namespace platform::detail {

namespace {

std::string lock_dir = "/var/lock";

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

std::string tty_lock_name(const std::string& device) {
    // Named as the other serial tools name it, so that each sees the others'
    // lock: the path below /dev with its slashes made underscores.
    std::string name;
    if (device.compare(0, 5, "/dev/") == 0 && device.size() > 5) {
        name = device.substr(5);
        for (char& c : name)
            if (c == '/') c = '_';
    } else {
        size_t slash = device.find_last_of('/');
        name = slash == std::string::npos ? device : device.substr(slash + 1);
    }
    return "LCK.." + name;
}

namespace {

// PID in a lock file, or 0 when it holds none.
long lock_owner(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[32] = {};
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 0;
    return strtol(text, nullptr, 10);
}

// Takes the device's lock; false with a message when someone holds it.
bool take_lock(HostLine* line, const std::string& device, std::string* error) {
    std::string path = lock_dir + "/" + tty_lock_name(device);
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            char text[16];
            int len = snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
            bool ok = write(fd, text, static_cast<size_t>(len)) == len;
            close(fd);
            if (!ok) {
                unlink(path.c_str());
                *error = "cannot write the lock file " + path;
                return false;
            }
            line->lock_path = path;
            return true;
        }
        // No lock folder we may use: go on without a lock.
        if (errno == ENOENT || errno == EACCES || errno == EROFS || errno == EPERM) return true;
        if (errno != EEXIST) {
            *error = "cannot create the lock file " + path + ": " + strerror(errno);
            return false;
        }
        long pid = lock_owner(path);
        if (pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) {
            *error = "locked by pid " + std::to_string(pid) + " (" + path + ")";
            return false;
        }
        // The owner is dead (or the file names none): a stale lock.
        unlink(path.c_str());
    }
    *error = "cannot take the lock file " + path;
    return false;
}

}  // namespace

bool tty_rate_supported(int rate) {
    // 2000 only stands in for the chip's rate: a device asked for it would not get it.
    if (rate == 2000) return false;
    for (const Speed& s : kSpeeds)
        if (s.rate == rate) return true;
    return false;
}

bool tty_open(HostLine* line, const std::string& device, const LineFormat& fixed,
              std::string* error) {
    if (!take_lock(line, device, error)) return false;
    line->fixed = fixed;
    auto fail = [&](const std::string& why) {
        *error = why;
        if (line->fd >= 0) close(line->fd);
        line->fd = -1;
        if (!line->lock_path.empty()) unlink(line->lock_path.c_str());
        line->lock_path.clear();
        return false;
    };
    line->fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line->fd < 0) {
        if (errno == EBUSY) return fail("busy (in use by another program)");
        return fail(strerror(errno));
    }
    if (!isatty(line->fd)) return fail("not a terminal device");
    // Tools that keep no lock file hold the device by flock; we take it too.
    if (flock(line->fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? "locked by another program"
                                         : std::string("cannot lock: ") + strerror(errno));
    // Exclusive use: a second open by anyone but root fails with EBUSY.
    if (ioctl(line->fd, TIOCEXCL) != 0) return fail(std::string("busy: ") + strerror(errno));
    if (tcgetattr(line->fd, &line->saved) != 0) return fail(strerror(errno));
    line->saved_termios = true;
    line->kind = LineKind::tty;
    termios t = line->saved;
    cfmakeraw(&t);
    // Modem status is read with TIOCMGET; it must not gate reads.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(line->fd, TCSANOW, &t);
    tcflush(line->fd, TCIOFLUSH);
    tty_poll_modem(line);
    line_rewatch(line);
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
    // The break follows what was already sent, as on the chip.
    tcdrain(line->fd);
    tcsendbreak(line->fd, 0);
}

void tty_poll_modem(HostLine* line) {
    if (line->fd < 0) return;
    int bits = 0;
    if (ioctl(line->fd, TIOCMGET, &bits) != 0) {
        // No modem lines to read: a three-wire connection, always there.
        line->modem = ModemInputs{true, true, true};
        return;
    }
    line->modem.dcd = bits & TIOCM_CAR;
    line->modem.dsr = bits & TIOCM_DSR;
    line->modem.cts = bits & TIOCM_CTS;
}

void tty_close(HostLine* line) {
    if (line->fd >= 0) {
        if (line->saved_termios) tcsetattr(line->fd, TCSANOW, &line->saved);
        ioctl(line->fd, TIOCNXCL);
    }
    line_drop(line);
    if (!line->lock_path.empty()) unlink(line->lock_path.c_str());
    line->lock_path.clear();
}

const std::string& tty_lock_dir() {
    return lock_dir;
}
void tty_set_lock_dir(const std::string& folder) {
    lock_dir = folder;
}

}  // namespace platform::detail
