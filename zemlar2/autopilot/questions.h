// The autopilot's questions to the user (KCO, ASK, KFL, KLI, KPA): the prompt
// on the terminal screen, the answer asked at the cursor, then shown again
// through the screen so that it stands in the screen copy.
#pragma once

#include <cstdint>

#include "shared/le.h"

namespace zemlar2 {

// A yes/no answer into *answer (which keeps 0 on ESC), shown as "Yes"/"No".
// 1 when answered; 0 on ESC, which also sets run_state to 2.
int question_yes_no(const char* prompt, uint8_t* answer);
// A number from 0 to 65535 into *value, shown with "%-5u"; as above.
int question_integer(const char* prompt, shared::Le16* value);
// A line of at most 79 - the column characters into buffer (80 bytes or
// more), shown with "%s"; empty on ESC; as above.
int question_line(const char* prompt, char* buffer);

}  // namespace zemlar2
