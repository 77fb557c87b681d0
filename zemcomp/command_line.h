// The compiler's command line: the script name and the options.
#pragma once

#include <string>

namespace zemcomp {

// What the command line asks for.
struct CommandLine {
    std::string base_name;  // script name in upper case, extension cut off
    bool permanent;         // /K: write base_name + ".RDY" instead of AUTO.$$$
    bool map;               // --map: write the source map beside the output
};

// Reads the arguments after the program name. On a fault returns false with
// the message for the fatal exit in *error.
[[nodiscard]] bool parse_command_line(int argc, const char* const* argv, CommandLine* line,
                                      std::string* error);
// The script's base name: its first 17 characters in upper case, cut at the
// first "." of its last component.
std::string script_base_name(const std::string& argument);

}  // namespace zemcomp
