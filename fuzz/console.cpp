// The console byte stream, as the program writes it and as terminal mode
// shows a remote's bytes, in both host profiles: ansi (the H19 model and its
// translation for the host) and h19 (bytes passed on). The console is open on
// a pseudo-terminal of 25 x 80, as on a user's terminal. Checked: the model's
// cursor stays on the screen, and a remote's bytes never touch the 25th line,
// which is the program's. With the program's clock drawn on the 25th line
// between the remote's bytes (its host kept in memory then), also: the work
// area, the cursor and the modes are what the remote's bytes alone make of
// them, and an H19 host shows what the model holds.
#include "platform/console.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz/support/checks.h"
#include "platform/console_model.h"
#include "tests/support/ansi_terminal.h"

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

void out(const std::string& bytes) {
    for (char c : bytes) platform::console_out(static_cast<uint8_t>(c));
}

std::string at(int row, int column) {
    return std::string{'\x1b', 'Y', static_cast<char>(row + 32), static_cast<char>(column + 32)};
}

// The program's clock on the 25th line as it draws it with raw display: the
// cursor asked for, the clock drawn, the cursor put back.
void tick(int seconds) {
    drain_keys();
    platform::console_status_begin();
    out("\x1bn");
    char answer[4];
    for (char& c : answer) c = static_cast<char>(platform::dos_direct_console_input());
    fuzzing::check(answer[0] == 27 && answer[1] == 'Y', "the model answers ESC n");
    std::string clock = std::to_string(seconds / 60) + ":" + std::to_string(seconds % 60 / 10) +
                        std::to_string(seconds % 10);
    out(at(24, 74) + "\x1bp" + clock + "\x1bq" + at(answer[2] - 32, answer[3] - 32));
    platform::console_status_end();
}

bool same_modes(const ConsoleScreen& a, const ConsoleScreen& b) {
    return a.cursor_row == b.cursor_row && a.cursor_column == b.cursor_column &&
           a.cursor_visible == b.cursor_visible && a.reverse == b.reverse &&
           a.graphics == b.graphics && a.insert_mode == b.insert_mode && a.wrap == b.wrap;
}

// The remote's bytes with the clock drawn every `every` of them.
void remote_between_ticks(ConsoleProfile profile, const uint8_t* data, size_t size, size_t every) {
    using platform::detail::ConsoleModel;
    platform::console_open_capture(profile);
    out("\x1bx1\x1bv" + at(24, 0) + "f0:AUTO f1:PRINT" + at(0, 0));
    std::string host = platform::console_take_host_output();
    // What an H19 whose 25th line is on makes of the remote's bytes alone.
    ConsoleModel alone{};
    platform::detail::model_reset(alone);
    for (char c : std::string("\x1bx1"))
        platform::detail::model_feed(alone, static_cast<uint8_t>(c));
    alone.remote = true;
    for (size_t i = 0; i < size; ++i) {
        platform::console_out_remote(data[i]);
        platform::detail::model_feed(alone, data[i]);
        if (i % every == every - 1) tick(static_cast<int>(i));
    }
    tick(0);
    host += platform::console_take_host_output();
    const ConsoleScreen& s = platform::console_screen();
    for (int row = 0; row < ConsoleScreen::kRows - 1; ++row)
        fuzzing::check(same_row(s, alone.screen, row), "the clock leaves the remote's work area");
    fuzzing::check(same_modes(s, alone.screen), "the clock leaves the remote's cursor and modes");
    if (profile == ConsoleProfile::ansi) {
        // The characters an ANSI host shows (a remote's own SGR may colour
        // them in ways the model does not keep).
        ansi_terminal::Terminal shown;
        ansi_terminal::reset(shown, ConsoleScreen::kRows);
        ansi_terminal::feed(shown, host);
        for (int row = 0; row < ConsoleScreen::kRows; ++row)
            for (int c = 0; c < ConsoleScreen::kColumns; ++c) {
                const platform::ConsoleCell& cell = s.cells[row][c];
                if (cell.graphics) continue;
                fuzzing::check(shown.cells[row][c].ch == cell.ch, "the ANSI host shows the model");
            }
        fuzzing::check(shown.row == s.cursor_row && shown.column == s.cursor_column,
                       "the ANSI host's cursor is the model's");
    } else {
        ConsoleModel shown{};
        platform::detail::model_reset(shown);
        for (char c : host) platform::detail::model_feed(shown, static_cast<uint8_t>(c));
        for (int row = 0; row < ConsoleScreen::kRows; ++row)
            fuzzing::check(same_row(s, shown.screen, row), "the H19 host shows the model");
        fuzzing::check(same_modes(s, shown.screen), "the H19 host has the model's modes");
    }
    drain_keys();
    std::string error;
    platform::console_open(ConsoleProfile::memory, -1, -1, &error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 8192) return -1;
    // First byte, bit 2: the remote's bytes with the program's clock drawn
    // between them, every (bits 3-7) + 1 bytes.
    if (data[0] & 4) {
        remote_between_ticks(data[0] & 1 ? ConsoleProfile::h19 : ConsoleProfile::ansi, data + 1,
                             size - 1, static_cast<size_t>(data[0] >> 3) + 1);
        return 0;
    }
    open_terminal();
    // Bit 0 the profile, bit 1 the remote's bytes (terminal mode).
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
