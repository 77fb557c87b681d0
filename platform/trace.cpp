#include "platform/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/idle.h"

namespace platform {

namespace {

constexpr size_t kBufferBytes = 64 * 1024;
// The longest a line waits in the buffer while more lines come.
constexpr long kFlushNanoseconds = 100'000'000;

int trace_fd = -1;
char buffer[kBufferBytes];
size_t buffered = 0;
timespec last_flush{};

// The coarse clock costs a few nanoseconds and keeps time to a few
// milliseconds, which is all the 100 ms bound needs.
timespec now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return t;
}

bool flush_due() {
    const timespec t = now();
    const long long elapsed =
        (t.tv_sec - last_flush.tv_sec) * 1'000'000'000LL + (t.tv_nsec - last_flush.tv_nsec);
    return elapsed >= kFlushNanoseconds;
}

void write_out(const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(trace_fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        // A trace that cannot be written is lost, not the run.
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

}  // namespace

bool trace_open(const std::string& path, std::string* error) {
    trace_close();
    // Created for its owner alone: it holds what the script typed.
    trace_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (trace_fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    buffered = 0;
    last_flush = now();
    // When the machine sleeps, the program has nothing to do: the lines go out.
    idle_add_hook(trace_flush);
    return true;
}

bool trace_on() {
    return trace_fd >= 0;
}

void trace_write(const char* line) {
    if (trace_fd < 0) return;
    const size_t length = std::strlen(line);
    if (buffered + length + 1 > kBufferBytes) trace_flush();
    if (length + 1 > kBufferBytes) {
        write_out(line, length);
        write_out("\n", 1);
    } else {
        std::memcpy(buffer + buffered, line, length);
        buffer[buffered + length] = '\n';
        buffered += length + 1;
    }
    if (flush_due()) trace_flush();
}

void trace_flush() {
    if (trace_fd < 0) return;
    last_flush = now();
    if (buffered == 0) return;
    write_out(buffer, buffered);
    buffered = 0;
}

void trace_close() {
    if (trace_fd < 0) return;
    trace_flush();
    ::close(trace_fd);
    trace_fd = -1;
}

}  // namespace platform
