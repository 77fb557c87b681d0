// The machine at the keys, for a run with nobody at the keyboard.
//
// For `zemlar --run` it types what a user would: once the main menu is up,
// T, Return and the AUTO key (f0), so the program runs AUTO.$$$ from
// terminal mode as it always does. With prompt lines on, the host keyboard
// is not read at all: each keyboard prompt of a run takes one line of a
// descriptor (its characters, then Return), ESC once the prompt has had its
// line or the input has ended, and a message that waits for ESC gets ESC.
// No other key reaches the program.
#pragma once

#include "platform/console_keys.h"

namespace platform {

// Types T, Return and the AUTO key once the main menu is on the screen; once.
void feed_run_keys();
// Prompts take their lines from fd (standard input that is not a terminal,
// or a headless run's); the host keyboard is left alone.
void feed_prompt_lines(int fd);
// Whether the keys come from the prompt lines instead of a keyboard.
bool feed_replaces_keyboard();
// The program's keyboard prompts in a run (a question, a countdown, an
// alarm) tell where they begin and end, so that each gets its own line.
void console_prompt_begins();
void console_prompt_ends();
// Forgets everything (tests).
void feed_reset();

namespace detail {

// Set while the machine may type something: the console's check costs one test.
extern bool feed_on;
// The program looks for a key and none is waiting: what the machine types
// now, if anything, goes into queue.
void feed_keys(KeyGroups& queue);

}  // namespace detail

}  // namespace platform
