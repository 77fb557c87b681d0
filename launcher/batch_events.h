// The batch processor's part in the events of a run (zemlar --events): a
// host command it hands over to, and the program it starts again after it.
#pragma once

#include <string>
#include <vector>

namespace launcher {

// The batch processor hands over to a host command line (an EXE, a Submit,
// the compiler), and it ended with this wait status.
void note_host_command(const std::string& line);
void note_host_command_ended(int wait_status);
// The batch processor starts the program with these words (ZEMLAR2 %1...).
void note_program_start(const std::vector<std::string>& words);

}  // namespace launcher
