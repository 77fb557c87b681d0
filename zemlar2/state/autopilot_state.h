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
    shared::Le16 running_command;  // the index of the command running now
    // What a hand-over in mid-run (EXE) lent back, until it is sure.
    shared::Le16 lent_top;
    shared::Le16 lent_header;
    uint8_t lent_xoff_xon;
    shared::Le16 lent_char_delay;
    // The compiler's default error exit (three commands) at the file's end,
    // kNoDefaultExit when the file has none; and the command the run came
    // into it from, kNoDefaultExit when not known.
    shared::Le16 default_exit;
    shared::Le16 default_exit_entry;
    // How the run ends, once a command or the loop decided it: a
    // RunEndReason, the command it is told at, and what was wrong with the
    // file for an invalid one.
    uint8_t end_reason;
    shared::Le16 end_at;
    char end_why[40];
};

constexpr uint16_t kNoDefaultExit = 0xFFFF;

}  // namespace zemlar2
