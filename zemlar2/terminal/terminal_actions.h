// What terminal mode's keys start in other subsystems: the block transfers
// and the autopilot.
#pragma once

#include <cstdint>

namespace zemlar2 {

// SAVE with block transfer enabled: the block receive, interactive.
void block_receive_interactive();
// SEND with block transfer enabled: the block send, interactive.
void block_send_interactive();
// f0: runs AUTO.$$$ when it holds a record; false when there is none to run.
bool start_autopilot();
// F1*-F12*: runs the first ready file matching "F%d*".RDY.
void run_function_key_script(uint8_t code);

}  // namespace zemlar2
