// zemlar's exit statuses: one table for an interactive start and a run.
// zemlar --help prints kExitStatusTable; zemlar(1) and the README carry the
// same rows, which a test holds them to.
#pragma once

#include <cstddef>

namespace launcher {

constexpr int kExitOk = 0;            // the run ended by EXI or after its last command; Quit
constexpr int kExitFailed = 1;        // the default error exit, an invalid file, ESC; no terminal
constexpr int kExitUsage = 2;         // bad options or profile; a script that cannot be compiled
constexpr int kExitLineUnusable = 3;  // a line could not be opened
constexpr int kExitTimeout = 124;     // --timeout ran out
constexpr int kExitSignalBase = 128;  // + the signal's number

struct ExitStatusRow {
    const char* status;
    const char* meaning;
};

inline constexpr ExitStatusRow kExitStatusTable[] = {
    {"0",
     "the run ended by EXI or after its last command (with --exit-counter N: C(N) mod 256); "
     "without --run, ZEMLAR.BAT ran to its end (Quit)"},
    {"1",
     "the run ended at the default error exit, on an invalid execution file, or by ESC; a batch "
     "file cannot be read or run, or the terminal cannot be used"},
    {"2",
     "bad options or a bad profile; a SCRIPT that cannot be read or does not compile; a folder, "
     "drive, printer, trace, log or events file that cannot be set up"},
    {"3", "a line could not be opened (a phone book that cannot be read included)"},
    {"124", "--timeout ran out"},
    {"128+N", "signal N (130 also after Ctrl-C and Y to \"Terminate batch job (Y/N)?\")"},
};
constexpr size_t kExitStatusRows = sizeof kExitStatusTable / sizeof kExitStatusTable[0];

// A run's status from how the batch processor ended (its status) and how
// the run ended; exit_counter is --exit-counter's N, or -1.
int run_exit_status(int batch_status, int exit_counter);

}  // namespace launcher
