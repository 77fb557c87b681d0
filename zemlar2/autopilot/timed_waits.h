// The autopilot's timed waits that talk to the user: the countdown delay
// (DEL) and the alarm (ALE). Both keep the line served while they wait.
#pragma once

#include <cstdint>

namespace zemlar2 {

// Counts down hours and minutes on the screen; 1 when the time ran out, 0
// when RETURN or ESC was typed (ESC also sets run_state to 2).
uint16_t countdown_delay(uint16_t hours, uint16_t minutes);
// Shows text, then rings every 3 seconds for seconds (at least 3); 1 when
// a key came (and was taken), 0 when the time ran out.
uint16_t sound_alarm(const char* text, uint16_t seconds);

}  // namespace zemlar2
