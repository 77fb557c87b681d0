// The KeyQueue and the keyboard: typed sequences become single key codes
// (128 and up for function keys) in a 255-key queue that other code may fill
// too; get_key waits for a key while keeping the line served.
#pragma once

#include <cstdint>

namespace zemlar2 {

// Key codes made from ESC sequences.
constexpr uint8_t kKeyAuto = 214;  // ESC E, and the restart with AUTO

// Sets the KeyQueue over its storage in the SessionImage (fresh start).
void bind_key_queue();
// Moves typed input into the KeyQueue; returns true when something was typed.
bool poll_keyboard();
// The next key, waiting for one.
uint8_t get_key();
// Terminal mode's function-key index of a key code, 255 for none.
uint8_t function_key_index(uint8_t code);
// The key code that the second (and third) byte of an ESC sequence gives, 0 for none.
uint8_t escape_key_code(uint8_t second, uint8_t third);

}  // namespace zemlar2
