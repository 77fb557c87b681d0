// The launcher's part in a run with nobody at the keys: the console it gets
// (the terminal, or the model alone), where the finished screen lines go,
// the watcher of the run, and the run's exit status and end object.
#pragma once

#include <string>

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

}  // namespace launcher
