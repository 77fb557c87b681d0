// The interpreter's command groups. Each reads arg1_value, arg2_value and
// current_operation of the session and returns the command's result.
#pragma once

#include <cstdint>

namespace zemlar2 {

using CommandGroup = uint16_t (*)();

// 0: output, files and options.
uint16_t run_output_group();
// 1: parameters.
uint16_t run_parameter_group();
// 2: waits.
uint16_t run_wait_group();
// 3: counters, flags, prompts and files.
uint16_t run_counter_group();
// 4: stored lines.
uint16_t run_stored_line_group();
// 5: storing lines.
uint16_t run_storing_line_group();
// 6: end of run (EXI).
uint16_t run_end_group();
// 7: setup recall (SET).
uint16_t run_setup_group();
// 8: DOS command (EXE).
uint16_t run_dos_command_group();
// 9: bit-rate search (SYN).
uint16_t run_rate_search_group();

// EXI with keep: the state written back (keep) or AUTO.$$$ deleted; the
// run ends. 1 when kept.
uint16_t end_run(bool keep);

}  // namespace zemlar2
