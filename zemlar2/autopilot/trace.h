// One line per command run, for script writers, when zemlar was started
// with --trace: the index, the key, the arguments as the command saw them,
// the result and where the run went next.
#pragma once

#include <cstdint>

#include "shared/exec_file.h"

namespace zemlar2 {

// Whether a trace is being written.
bool trace_enabled();
// A run begins (from the file's pc).
void trace_run_start();
// The command at pc is about to run, its arguments evaluated.
void trace_begin(uint16_t pc, const shared::ExecCommand& command);
// It ran with this result; next is the next command's index, -1 when the
// run ended.
void trace_end(uint16_t result, int32_t next);

}  // namespace zemlar2
