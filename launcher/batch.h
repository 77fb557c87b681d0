// The batch processor: runs a .BAT file line by line with DOS's rule: after
// each command the file is opened again and read on from the byte after the
// line just run, so lines a program wrote there are found.
#pragma once

#include <string>
#include <vector>

namespace launcher {

// Where the compiler lives (beside zemlar), empty when it is not installed.
void set_compiler_path(const std::string& path);
// Runs the batch file (a DOS name on the default drive) with %1...%9.
void run_batch(const std::string& name, const std::vector<std::string>& arguments);
// Splits a command tail at blanks and tabs (no quoting), as DOS does.
std::vector<std::string> split_words(const std::string& line);
// Replaces %0-%9 (and %% by %) in a batch line.
std::string substitute(const std::string& line, const std::vector<std::string>& parameters);

}  // namespace launcher
