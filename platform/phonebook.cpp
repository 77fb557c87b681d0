// Reading the phone book: once, bounded, and never from something that is
// not a file.
#include "platform/phonebook.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"

namespace platform {

namespace {

// What a name that is not a regular file names, for the message.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "a device";
}

constexpr char kTooLarge[] = "larger than 1 MiB (1048576 bytes), the most a phone book holds";
static_assert(kPhonebookMostBytes == 1048576);

// Reads what the descriptor holds, up to one byte past the bound.
bool read_all(int fd, std::string* text, std::string* why) {
    text->clear();
    char buffer[65536];
    for (;;) {
        if (stop_request()) {
            *why = "a signal came while it was read";
            return false;
        }
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = strerror(errno);
            return false;
        }
        if (n == 0) return true;
        text->append(buffer, static_cast<size_t>(n));
        // A file that grows while it is read is judged by what it became.
        if (text->size() > kPhonebookMostBytes) {
            *why = kTooLarge;
            return false;
        }
    }
}

}  // namespace

std::string phonebook_fault(const std::string& text) {
    if (text.size() > kPhonebookMostBytes) return kTooLarge;
    size_t number = 1;
    for (size_t at = 0; at < text.size(); ++number) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        size_t length = end - at;
        if (length > 0 && text[end - 1] == '\r') --length;
        if (length > kPhonebookLongestLine)
            return "line " + std::to_string(number) + " has " + std::to_string(length) +
                   " characters; a line has at most " + std::to_string(kPhonebookLongestLine);
        at = end + 1;
    }
    return "";
}

bool phonebook_read(const std::string& file, std::string* text, std::string* why) {
    // Not blocking on the open: a FIFO without a writer would hold the start.
    int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = strerror(errno);
        return false;
    }
    struct stat status {};
    bool ok = false;
    if (fstat(fd, &status) != 0)
        *why = strerror(errno);
    else if (!S_ISREG(status.st_mode))
        *why = std::string("not a regular file but ") + kind_of(status.st_mode);
    else if (static_cast<unsigned long long>(status.st_size) > kPhonebookMostBytes)
        *why = kTooLarge;
    else
        ok = read_all(fd, text, why);
    close(fd);
    if (!ok) return false;
    *why = phonebook_fault(*text);
    return why->empty();
}

}  // namespace platform
