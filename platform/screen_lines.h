// Finished screen lines: what terminal mode shows of the remote, as text, a
// line at a time, for the headless console's standard output, the session
// log (--log) and the run's events.
//
// A work-area row is finished when the remote moves past it (a line feed,
// or the wrap at the last column), or when it has stood unchanged for a
// second with something new on it (a prompt that waits for an answer). Its
// text has the trailing blanks cut and the graphics set drawn as the ansi
// profile draws it, in UTF-8; escape sequences act on the screen model and
// are never copied. Rows about to be erased or pushed off the screen are
// finished first, so nothing shown is lost.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/console_model.h"

namespace platform {

// What goes before each line written to a descriptor.
enum class LineStamp : uint8_t {
    none,
    since_start,  // "[   12.345] ": seconds since the machine started
    clock,        // "[2026-12-22 12:00:00.123] ": the wall-clock time
};

// Finished lines are written to fd (standard output, a log file), each
// after its stamp and with a line feed. A descriptor that fails (a reader
// that went away, a full disk) is given up on; the machine goes on.
void screen_lines_to_fd(int fd, LineStamp stamp);
// Each finished line is also handed to this (the events), the text without
// its line feed. Null: none.
using ScreenLineCall = void (*)(const std::string& text);
void screen_lines_call(ScreenLineCall call);
// Finishes every row that has something not yet written, then writes out
// what is buffered (before the machine ends, or a host command writes to
// the same standard output).
void screen_lines_flush();
// Forgets the sinks and the rows' state (tests).
void screen_lines_reset();

// The stamp for a line written now.
std::string screen_line_stamp(LineStamp stamp);
// The text of a model row: trailing blanks cut, graphics as UTF-8.
std::string screen_row_utf8(const ConsoleScreen& screen, int row);

namespace detail {

// Set while anything takes lines: the console's checks cost one test.
extern bool screen_lines_watching;

// The console about to feed one byte to the model (remote: the byte is
// terminal mode's display of the remote).
void screen_lines_before(const ConsoleModel& model, uint8_t byte, bool remote);
// And once it has been fed.
void screen_lines_after(const ConsoleModel& model);
// The console found no key waiting: a cheap chance to finish rows that have
// stood unchanged long enough while the machine never sleeps.
void screen_lines_poll();

}  // namespace detail

}  // namespace platform
