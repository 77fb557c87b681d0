// What a run keeps beside its state block (in the data segment's static data).
#pragma once

#include <cstdint>

#include "shared/le.h"

namespace zemlar2 {

struct AutopilotState {
    uint8_t kept_xoff_xon;         // save_xoff_xon as the run found it
    shared::Le16 kept_char_delay;  // char_delay_ms as the run found it
    shared::Le16 kept_memory_top;  // save_memory_top before the run took its memory
    uint8_t memory_taken;          // the run memory is out of the save-file memory
    uint8_t output_line_cut;       // a full disk cut the output file's last text
};

}  // namespace zemlar2
