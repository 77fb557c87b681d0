// The batch processor: runs a .BAT file line by line with DOS's rule: after
// each command the file is opened again and read on from the byte after the
// line just run, so lines a program wrote there are found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace launcher {

// Where the compiler lives (beside zemlar), empty when it is not installed.
void set_compiler_path(const std::string& path);
// How run_batch ends, as zemlar's exit status.
constexpr int kBatchEnded = 0;         // the batch file ran and came to its end
constexpr int kBatchUnusable = 1;      // a batch file could not be read or held no command
constexpr int kBatchTerminated = 130;  // Ctrl-C and Y, as a shell reports Ctrl-C

// Runs the batch file (a DOS name on the default drive) with %1...%9; what
// was wrong with a batch file in *error. Throws platform::MachineStop when a
// signal stops the machine.
int run_batch(const std::string& name, const std::vector<std::string>& arguments,
              std::string* error);
// What reading the batch file's next line found.
enum class LineRead : uint8_t { line, end, missing, unreadable };
// Reads the line that starts at byte *offset of the batch file (a DOS name)
// into *line without its CR and LF, and moves *offset past it.
LineRead read_batch_line(const std::string& name, uint32_t* offset, std::string* line);
// Splits a command tail at blanks and tabs (no quoting), as DOS does.
std::vector<std::string> split_words(const std::string& line);
// Replaces %0-%9 (and %% by %) in a batch line.
std::string substitute(const std::string& line, const std::vector<std::string>& parameters);

}  // namespace launcher
