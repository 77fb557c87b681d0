#include "zemlar2/autopilot/input_file.h"

#include <cstring>

#include "platform/dos.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/screen/text.h"

namespace zemlar2 {

namespace {

constexpr int kLongestInputLine = 127;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint8_t kEndOfText = 26;

// One line into out: up to 127 characters, CR dropped, LF kept and ending
// it; false when the file had nothing more (end, ^Z or a failed read).
bool read_line(uint16_t handle, char* out) {
    int n = 0;
    bool any = false;
    while (n < kLongestInputLine) {
        uint8_t byte = 0;
        platform::DosResult got = platform::dos_read(handle, &byte, 1);
        if (!got.ok() || got.value == 0) break;
        if (byte == kEndOfText) {
            // The file ends here for every later read too.
            (void)platform::dos_seek(handle, -1, platform::SeekOrigin::current);
            break;
        }
        any = true;
        if (byte == kCr) continue;
        out[n++] = static_cast<char>(byte);
        if (byte == kLf) break;
    }
    out[n] = 0;
    return any;
}

}  // namespace

int read_input_line(const char* pattern) {
    char* buffer = expansion_text();
    // The pattern may stand in the buffer the lines are read into.
    char wanted[kExpandedTextMax + 1];
    std::strncpy(wanted, pattern, kExpandedTextMax);
    wanted[kExpandedTextMax] = 0;
    const uint16_t handle = exec_header().input_file;
    if (handle == 0) {
        buffer[0] = 0;
        return 0;
    }
    for (;;) {
        if (!read_line(handle, buffer)) {
            buffer[0] = 0;
            return 0;
        }
        if (wanted[0] == 0 || find_pattern(buffer, wanted) >= 0) break;
    }
    size_t length = std::strlen(buffer);
    if (length > 0 && buffer[length - 1] == kLf) buffer[length - 1] = 0;
    return 1;
}

}  // namespace zemlar2
