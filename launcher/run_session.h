// The launcher's part in a run with nobody at the keys: the console it gets
// (the terminal, or the model alone), where the finished screen lines go,
// and the events of the batch processor's hand-overs.
#pragma once

#include <string>
#include <vector>

#include "launcher/options.h"

namespace launcher {

// Opens --log and --events; false with the reason.
bool open_run_outputs(const Options& options, std::string* error);
// Opens the console for these options: a run gets the model alone when
// standard output is not a terminal (or with --headless), its prompts the
// lines of standard input when that is not a terminal, and the keys that
// start it. False with the reason.
bool open_run_console(const Options& options, std::string* error);
// Closes what open_run_outputs opened.
void close_run_outputs();

// The batch processor hands over to a host command line (an EXE, a Submit,
// the compiler), and it ended with this wait status.
void note_host_command(const std::string& line);
void note_host_command_ended(int wait_status);
// The batch processor starts the program with these words (ZEMLAR2 %1...).
void note_program_start(const std::vector<std::string>& words);

}  // namespace launcher
