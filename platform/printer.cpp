// The printer: DOS printer output (05h) and the ROM printer status, to a sink
// chosen by the user: nothing, a file (appended), or a command on a pipe.
//
// Bytes are gathered in a small buffer and written when it fills, when the
// machine goes idle and at close. A command's pipe is non-blocking: the
// printer is ready while the pipe can take bytes, and busy while the command
// is not reading, as a real printer is while it prints. A command that went
// away makes the printer never ready again; that is told once, at close.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/idle.h"
#include "platform/process.h"

extern char** environ;

namespace platform {

namespace {

enum class Sink : uint8_t { none, file, pipe };

// Bytes gathered before a write; the buffer never holds more than kCapacity.
constexpr size_t kFlushAt = 64;
constexpr size_t kCapacity = 256;
constexpr uint16_t kPrinterReady = 0x8000;
constexpr int kStallMs = 10'000;

struct Printer {
    Sink sink = Sink::none;
    int fd = -1;
    pid_t child = -1;
    std::string command;
    bool broken = false;   // the command stopped reading for good
    bool watched = false;  // fd is in the idle watch list while busy
    size_t pending = 0;
    uint8_t buffer[kCapacity];
};

Printer printer;

void mark_broken() {
    printer.broken = true;
    printer.pending = 0;
    if (printer.watched) idle_unwatch(printer.fd);
    printer.watched = false;
}

// Writes what the sink takes now without waiting (blocking for a file).
void flush_some() {
    if (printer.pending == 0 || printer.fd < 0 || printer.broken) return;
    size_t done = 0;
    while (done < printer.pending) {
        ssize_t n = write_holding_pipe(printer.fd, printer.buffer + done, printer.pending - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0) {
            // EPIPE from a command that ended, or a file that cannot be written.
            mark_broken();
            return;
        }
        done += static_cast<size_t>(n);
    }
    std::memmove(printer.buffer, printer.buffer + done, printer.pending - done);
    printer.pending -= done;
}

// Writes everything, waiting for a command to read it; a command that takes
// nothing for kStallMs is given up on, so that the machine can still end.
void flush_all() {
    while (printer.pending > 0 && !printer.broken && printer.fd >= 0) {
        flush_some();
        if (printer.pending == 0 || printer.broken) break;
        pollfd p{printer.fd, POLLOUT, 0};
        int r = poll(&p, 1, kStallMs);
        if (r == 0 || (r < 0 && errno != EINTR)) mark_broken();
    }
}

void idle_flush() {
    flush_some();
}

bool open_pipe(const std::string& command, std::string* error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        if (error)
            *error = std::string("cannot make a pipe for the printer: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t child = -1;
    int rc =
        posix_spawn(&child, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        if (error) *error = "cannot start the printer command: " + std::string(std::strerror(rc));
        return false;
    }
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    printer.sink = Sink::pipe;
    printer.fd = fds[1];
    printer.child = child;
    printer.command = command;
    return true;
}

}  // namespace

bool printer_open(const std::string& spec, std::string* error) {
    printer_close();
    if (spec == "none") return true;
    if (spec.empty()) {
        if (error) *error = "no printer given";
        return false;
    }
    idle_add_hook(idle_flush);
    if (spec[0] == '|') {
        if (spec.size() == 1) {
            if (error) *error = "no printer command given after |";
            return false;
        }
        return open_pipe(spec.substr(1), error);
    }
    int fd = open(spec.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error) *error = "cannot open the printer file " + spec + ": " + std::strerror(errno);
        return false;
    }
    printer.sink = Sink::file;
    printer.fd = fd;
    return true;
}

void printer_close() {
    flush_all();
    if (printer.watched) idle_unwatch(printer.fd);
    if (printer.fd >= 0) close(printer.fd);
    if (printer.child > 0) {
        int status = 0;
        while (waitpid(printer.child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (printer.broken) {
        if (printer.sink == Sink::pipe)
            std::fprintf(stderr,
                         "zemlar: the printer command \"%s\" stopped reading; output was lost\n",
                         printer.command.c_str());
        else
            std::fprintf(stderr,
                         "zemlar: the printer file could not be written; output was lost\n");
    }
    printer.sink = Sink::none;
    printer.fd = -1;
    printer.child = -1;
    printer.command.clear();
    printer.broken = false;
    printer.watched = false;
    printer.pending = 0;
}

void dos_printer_output(uint8_t byte) {
    service_point();
    note_activity();
    if (printer.sink == Sink::none || printer.broken) return;
    // A program that prints without asking waits for the printer, as on DOS.
    if (printer.pending == kCapacity) flush_all();
    if (printer.broken) return;
    printer.buffer[printer.pending++] = byte;
    if (printer.pending >= kFlushAt) flush_some();
}

uint16_t rom_printer_status() {
    service_point();
    if (printer.sink != Sink::pipe) return kPrinterReady;
    if (!printer.broken) {
        pollfd p{printer.fd, POLLOUT, 0};
        int r = poll(&p, 1, 0);
        if (r > 0 && (p.revents & (POLLERR | POLLHUP))) {
            mark_broken();
        } else if (r > 0 && (p.revents & POLLOUT)) {
            flush_some();
            if (!printer.broken && printer.pending < kCapacity) {
                if (printer.watched) idle_unwatch(printer.fd);
                printer.watched = false;
                return kPrinterReady;
            }
        }
    }
    // Busy: let an idle wait end when the command reads again.
    if (!printer.broken && !printer.watched) {
        idle_watch(printer.fd, POLLOUT);
        printer.watched = true;
    }
    note_idle();
    return 0;
}

}  // namespace platform
