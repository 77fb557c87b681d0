// Slave mode: the remote caller drives this computer. A ">" prompt, a
// command line read with its echo, and the commands CHAT, DIR, TYPE, SEND,
// RECEIVE, HELP and DONE answered over the line. The local keyboard takes
// part as a second caller.
#pragma once

#include <cstdint>

#include "zemlar2/screen/format.h"

namespace zemlar2 {

// Runs slave mode; minutes is the idle limit (0: none, from the main menu;
// the autopilot's SLA gives its argument). Always 0.
int slave_mode(uint16_t minutes);

// ---- The caller's line (slave_line.cpp) ----

// The next character from the local keyboard, else from the line; false when
// neither has one. A character taken counts as activity.
bool slave_next_char(uint8_t& into);
// False once the idle limit has run out or the carrier is gone (never with
// no limit).
bool slave_alive();
// Reads one line with its echo, at most max + 1 characters; false on ESC,
// when slave_alive fails, or when a caller came on the line meanwhile.
bool slave_read_line(char* buffer, int max = 78);
// Formatted output to the caller, and shown, captured and printed here.
void slave_print_args(const char* format, const FormatArg* args, size_t count);
template <typename... Args>
void slave_print(const char* format, Args... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0LL)};
    slave_print_args(format, list, sizeof...(Args));
}
// Looks at one waiting character during a listing: control-C ends it
// (false), control-S holds it until control-Q (true) or the caller is gone
// (false), anything else is dropped (true).
bool slave_pause_check();

// How a listing's pause check ended.
enum class SlavePause : uint8_t { go_on, stopped, caller_gone };
// slave_pause_check, telling a control-C from a caller who is gone.
SlavePause slave_pause();
// Starts the idle count: a limit in minutes (0 for none), active from now.
void slave_begin(uint16_t minutes);
// Counts now as activity (a finished command or transfer).
void slave_activity();

}  // namespace zemlar2
