// ZEMLAR2's entry and its start-up, main menu, Quit and Submit.
#pragma once

namespace zemlar2 {

constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 10;
constexpr const char kBatchFirstLine[] = "ZEMLAR2 %1\r\n";

// Program entry: runs on a zeroed data segment; ends through DOS end of
// process (platform::ProcessEnd), never by returning.
[[noreturn]] void program_main(int argc, const char* const* argv);
// Start-up, fresh or restart: 0 (main menu next) or -1 (terminal mode first).
int initialise_program(int argc, const char* const* argv);
// The body of the main menu.
void draw_main_menu();
// Main menu item 9.
void hang_up_command();
// Ends the program; from_submit skips closing the files and the farewell.
[[noreturn]] void quit_program(int from_submit);
// The break routine (vector 23h), run when a signal stops the machine:
// ends the program as Quit does, the save buffer written first.
[[noreturn]] void break_routine();
// Main menu item 8.
int submit_menu();
// Hands a DOS command line over to the batch file; returns 0 when that
// failed, otherwise never returns.
int submit_command(const char* command, int resume_autopilot);
// submit_command in its two halves: the files written (ZEMLAR.SAV and
// ZEMLAR.BAT), 1 when only the end is left and 0 when the hand-over cannot
// be made (nothing then remains of it); and the end.
int prepare_hand_over(const char* command, int resume_autopilot);
[[noreturn]] void finish_hand_over();

}  // namespace zemlar2
