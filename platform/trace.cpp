#include "platform/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

std::FILE* trace_file = nullptr;

}  // namespace

bool trace_open(const std::string& path, std::string* error) {
    trace_close();
    // Created for its owner alone: it holds what the script typed.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    trace_file = fd < 0 ? nullptr : fdopen(fd, "a");
    if (trace_file == nullptr) {
        if (fd >= 0) close(fd);
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool trace_on() {
    return trace_file != nullptr;
}

void trace_write(const char* line) {
    if (trace_file == nullptr) return;
    std::fputs(line, trace_file);
    std::fputc('\n', trace_file);
    std::fflush(trace_file);
}

void trace_close() {
    if (trace_file != nullptr) std::fclose(trace_file);
    trace_file = nullptr;
}

}  // namespace platform
