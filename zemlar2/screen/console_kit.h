// The screen kit: every byte for the console goes through console_out; the
// kit keeps its own record of the cursor and draws the framed menu screens,
// the message line and (in status_line.cpp) the 25th-line status display.
#pragma once

#include <cstdint>

#include "zemlar2/screen/format.h"

namespace zemlar2 {

constexpr uint8_t kEsc = 27;
constexpr int kMessageRow = 24;

// The single path for screen output (the BIOS console-output routine).
void console_out(uint8_t byte);
// Writes one byte and keeps the tracked cursor; returns the byte.
uint8_t put_char(uint8_t byte);
// put_char for each byte of a zero-terminated text.
void put_string(const char* text);
// Sends ESC Y row+32 column+32 and records the position.
void move_cursor(int row, int column);
// ESC y 5 (on) or ESC x 5 (off).
void set_cursor_visible(bool on);
// Colours, then clears the 25th line and the work area.
void clear_screen();
// The console modes sent once at start-up.
void reset_console();
// The frame every menu screen shares, with its title and banner.
void draw_title_screen(const char* title);
// Row and column of the cursor, from the tracked cursor or the console.
void get_cursor_position(int* row, int* column);

void print_args(const char* format, const FormatArg* args, size_t count);
void print_at_args(int row, int column, const char* format, const FormatArg* args, size_t count);
void show_message_args(int wait, const char* format, const FormatArg* args, size_t count);

// printf-style output through put_char.
template <typename... Args>
void print(const char* format, Args... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0LL)};
    print_args(format, list, sizeof...(Args));
}
// move_cursor, then print.
template <typename... Args>
void print_at(int row, int column, const char* format, Args... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0LL)};
    print_at_args(row, column, format, list, sizeof...(Args));
}
// The message line (row 24); with wait 1 it rings, shows "Press ESC to
// continue" and waits for ESC.
template <typename... Args>
void show_message(int wait, const char* format, Args... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0LL)};
    show_message_args(wait, format, list, sizeof...(Args));
}

}  // namespace zemlar2
