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
