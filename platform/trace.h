// The autopilot trace: a host file that the program appends lines to, for
// script writers (zemlar --trace FILE). Outside the DOS world on purpose: it
// is a window on the program, not one of its files.
//
// Lines are kept in a buffer and written out when the program waits (the
// machine's idle sleep, a script's wait), when a run ends, when the buffer
// fills, at least every 100 ms while lines come, and when the trace closes:
// a run that never waits is not slowed by a write per command.
#pragma once

#include <string>

namespace platform {

// Opens FILE for appending; false with the reason.
bool trace_open(const std::string& path, std::string* error);
// Whether a trace file is open.
bool trace_on();
// Appends a line (a newline is added).
void trace_write(const char* line);
// Writes out what the buffer holds.
void trace_flush();
// Flushes and closes.
void trace_close();

}  // namespace platform
