// Terminal mode: the keyboard and screen connected to the remote system,
// with function keys for printing, capture, sending and the autopilot.
#pragma once

#include <cstdint>

namespace zemlar2 {

// Terminal key codes (from the function-key index of the KeyQueue codes).
constexpr uint8_t kTermBreak = 128;
constexpr uint8_t kTermLeave = 129;
constexpr uint8_t kTermAuto = 130;
constexpr uint8_t kTermPrint = 131;
constexpr uint8_t kTermFormFeed = 132;
constexpr uint8_t kTermSend = 133;
constexpr uint8_t kTermResume = 134;
constexpr uint8_t kTermSave = 135;
constexpr uint8_t kTermStore = 136;
constexpr uint8_t kTermNothing = 137;
constexpr uint8_t kTermFkey = 138;
constexpr uint8_t kTermFirstScript = 145;
constexpr uint8_t kTermLastScript = 156;

// The terminal loop; returns 0 when the user leaves it.
int terminal_mode();
// One key from the KeyQueue.
void terminal_key(uint8_t code);
// One function-key byte.
void terminal_function_key(uint8_t byte);
// Sends a function key to the remote as the keyboard produced it.
void send_raw_key(uint8_t byte);
// One byte from the remote: line-end acknowledgement, echo, display.
void show_received(uint8_t byte);

}  // namespace zemlar2
