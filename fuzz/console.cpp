// The console byte stream, as the program writes it and as terminal mode
// shows a remote's bytes, in both host profiles: ansi (the H19 model and its
// translation for the host) and h19 (bytes passed on). The console is open on
// a pseudo-terminal of 25 x 80, as on a user's terminal. Checked: the model's
// cursor stays on the screen, and a remote's bytes never touch the 25th line,
// which is the program's.
#include "platform/console.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz/support/checks.h"

namespace {

using platform::ConsoleProfile;
using platform::ConsoleScreen;

int master_fd = -1;
int slave_fd = -1;

void open_terminal() {
    if (master_fd >= 0) return;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    fuzzing::check(openpty(&master_fd, &slave_fd, nullptr, nullptr, &size) == 0, "openpty");
    fcntl(master_fd, F_SETFL, fcntl(master_fd, F_GETFL) | O_NONBLOCK);
}

// Reads what the console wrote to the host terminal, so it never fills.
void drain_host() {
    platform::console_flush();
    char buffer[65536];
    while (read(master_fd, buffer, sizeof buffer) > 0) {
    }
}

void drain_keys() {
    while (platform::dos_direct_console_input() != 0 || platform::dos_direct_console_input() != 0) {
    }
}

void check_cursor() {
    const ConsoleScreen& s = platform::console_screen();
    fuzzing::check(s.cursor_row >= 0 && s.cursor_row < ConsoleScreen::kRows,
                   "cursor row on screen");
    fuzzing::check(s.cursor_column >= 0 && s.cursor_column < ConsoleScreen::kColumns,
                   "cursor column on screen");
}

bool same_row(const ConsoleScreen& a, const ConsoleScreen& b, int row) {
    for (int c = 0; c < ConsoleScreen::kColumns; ++c) {
        const auto &x = a.cells[row][c], &y = b.cells[row][c];
        if (x.ch != y.ch || x.reverse != y.reverse || x.graphics != y.graphics) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 8192) return -1;
    open_terminal();
    // First byte: bit 0 the profile, bit 1 the remote's bytes (terminal mode).
    const ConsoleProfile profile = data[0] & 1 ? ConsoleProfile::h19 : ConsoleProfile::ansi;
    const bool remote = (data[0] & 2) != 0;
    std::string error;
    fuzzing::check(platform::console_open(profile, slave_fd, slave_fd, &error),
                   "console opens on the terminal");
    // The program's own 25th line, as the status row puts it there.
    for (const char* p = "\x1bx1\x1bY8 STATUS LINE\x1bp REVERSE\x1bq\x1bH"; *p; ++p)
        platform::console_out(static_cast<uint8_t>(*p));
    const ConsoleScreen before = platform::console_screen();
    for (size_t i = 1; i < size; ++i) {
        if (remote)
            platform::console_out_remote(data[i]);
        else
            platform::console_out(data[i]);
        check_cursor();
        if (remote)
            fuzzing::check(platform::console_screen().cursor_row < ConsoleScreen::kRows - 1,
                           "a remote's bytes keep the cursor off the 25th line");
        if (i % 64 == 0) drain_host();
    }
    if (remote)
        fuzzing::check(same_row(before, platform::console_screen(), ConsoleScreen::kRows - 1),
                       "a remote's bytes leave the 25th line alone");
    drain_host();
    platform::console_close();
    drain_host();
    drain_keys();
    return 0;
}
