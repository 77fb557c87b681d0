// The zemcomp program around the compiler: the command line, the command
// table, the script file, the console messages, the output file and the fatal
// exit. The caller opens the console and maps the drives first.
#pragma once

#include <string>

namespace zemcomp {

// Runs one compilation as the program does. table_file is the host file whose
// end holds the command table (the program's own file). Returns the exit
// status: 0 after success, 1 after the fatal exit.
int run_compiler(int argc, const char* const* argv, const std::string& table_file);
// What zemcomp --help prints: the command line and what it makes.
std::string usage_text();
// What zemcomp --version prints.
std::string version_text();

}  // namespace zemcomp
