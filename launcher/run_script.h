// zemlar --run SCRIPT: the script made into AUTO.$$$ before the machine
// starts. A source is compiled by the compiler beside zemlar, in a folder of
// its own (its messages on stderr); a ready file or an execution file is
// copied. Nothing reaches the drive unless it is a script that will run.
#pragma once

#include <string>

namespace launcher {

// Puts SCRIPT (a host path) into AUTO.$$$ on the default drive; false with
// the reason in *error (the compiler's own messages are on stderr by then).
bool prepare_run_script(const std::string& script, const std::string& compiler, std::string* error);

// Whether bytes read from a file look like an execution file's (a header
// whose areas and windows make sense for what follows them).
bool looks_like_exec_file(const std::string& bytes);

}  // namespace launcher
