// The terminal screen: how bytes are shown (plain text with the 24-line
// screen copy, or raw to the console), captured and printed.
#pragma once

#include <cstdint>

#include "zemlar2/screen/format.h"

namespace zemlar2 {

// Console output with the screen copy kept (plain text display).
void screen_put(uint8_t byte);
// Screen, capture and printer for one byte.
void show_local(uint8_t byte);

// The screen-copy line with this index (taken mod 24) as text into out (81
// bytes): a line may start right of the margin (after a line feed alone), so
// its unwritten cells before the last character read as blanks.
void screen_copy_text(int index, char* out);

// Draws the terminal screen (from the screen copy with plain text display).
void terminal_screen_enter();
// Remembers the cursor on the way out of the terminal screen.
void terminal_screen_leave();

void screen_printf_args(const char* format, const FormatArg* args, size_t count);
// Formatted output through screen_put, each line feed preceded by a carriage return.
template <typename... Args>
void screen_printf(const char* format, Args... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0LL)};
    screen_printf_args(format, list, sizeof...(Args));
}

}  // namespace zemlar2
