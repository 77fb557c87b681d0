// The autopilot trace: a host file that the program appends one line to per
// script command, for script writers (zemlar --trace FILE). Outside the DOS
// world on purpose: it is a window on the program, not one of its files.
#pragma once

#include <string>

namespace platform {

// Opens FILE for appending; false with the reason.
bool trace_open(const std::string& path, std::string* error);
// Whether a trace file is open.
bool trace_on();
// Appends a line (a newline is added) and flushes it, so that a trace is
// whole up to the last command even when the program is stopped.
void trace_write(const char* line);
void trace_close();

}  // namespace platform
