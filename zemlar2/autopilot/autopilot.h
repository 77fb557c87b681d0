// The autopilot as the rest of the program meets it: the Autopilot menu,
// ready files, and the run of AUTO.$$$.
#pragma once

namespace zemlar2 {

constexpr const char kExecFileName[] = "AUTO.$$$";

// Main menu item 5: names a script and has it compiled, or copies its ready
// file; always 0 (unless the hand-over ends the program).
int autopilot_menu();
// Copies the first ready file matching pattern (".RDY" is appended) to
// AUTO.$$$; 1 when copied, 0 when none matches or the copy failed.
int copy_ready_file(const char* pattern);
// Called before each command of a run when set: a harness's step bound.
extern void (*autopilot_step_hook)();
// Runs AUTO.$$$ to its end.
void run_autopilot();
// Before a hand-over in mid-run (EXE): the save-file memory and the
// settings the run changed for itself given back, for the session image.
void autopilot_hand_over_prepare();
// The hand-over could not be made: the run takes them again and goes on.
void autopilot_hand_over_undo();
// The hand-over is sure: the run's files (AUTO.$$$, the input file) closed.
void autopilot_close_run_files();
// Whether a run is going (its memory is out of the save-file memory).
bool autopilot_running();
// Whether received text shows as blanks (the run's BLANK option).
bool autopilot_blanks_display();

}  // namespace zemlar2
