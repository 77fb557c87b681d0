// zemlar's exit statuses: one table for an interactive start and a run
// (zemlar --help, zemlar(1) and the README list the same).
#pragma once

namespace launcher {

constexpr int kExitOk = 0;            // the run ended by EXI or after its last command; Quit
constexpr int kExitFailed = 1;        // the default error exit, an invalid file, ESC; no terminal
constexpr int kExitUsage = 2;         // bad options; a script that cannot be read or compiled
constexpr int kExitLineUnusable = 3;  // a line could not be opened
constexpr int kExitTimeout = 124;     // --timeout ran out
constexpr int kExitSignalBase = 128;  // + the signal's number

// A run's status from how the batch processor ended (its status) and how
// the run ended; exit_counter is --exit-counter's N, or -1.
int run_exit_status(int batch_status, int exit_counter);

}  // namespace launcher
