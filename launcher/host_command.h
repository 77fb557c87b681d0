// Host commands: a program run with the host terminal given back to it, as
// a shell runs a job. A termination signal that zemlar receives meanwhile is
// passed on to the command, which is waited for (and killed when it does
// not end within a short grace) before the machine stops.
#pragma once

#include <string>
#include <vector>

namespace launcher {

// Runs argv (argv[0] a path) in the default drive's folder with the terminal
// given back; the wait status. Throws platform::MachineStop, after the
// command has ended, when a signal asked to stop.
int run_host(const std::vector<std::string>& argv);
// Whether a wait status says Ctrl-C (SIGINT) ended the command.
bool ended_by_ctrl_c(int status);

}  // namespace launcher
