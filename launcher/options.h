// zemlar's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"

namespace launcher {

struct DriveOption {
    char letter;
    std::string folder;
    unsigned long long capacity;  // bytes, 0 = no limit
};

// A line option, handed to the machine's line configuration as it stands.
struct LineOption {
    std::string name;  // "--port-a", "--port-b", "--usart", "--phonebook"
    std::string value;
};

// How --timestamps marks each screen line of the headless output and the log.
enum class TimestampKind : uint8_t { none, since_start, clock };

struct Options {
    bool help = false;
    bool version = false;
    platform::ConsoleProfile profile = platform::ConsoleProfile::ansi;
    std::string printer = "none";
    std::string trace;  // a file for the autopilot trace, empty for none
    std::string setup;  // the stored setup to recall at start, empty for none
    std::vector<DriveOption> drives;
    std::vector<LineOption> lines;
    std::vector<std::string> arguments;  // %1 ... of ZEMLAR.BAT
    // An unattended run: the script to run, empty for an interactive start.
    std::string run;
    bool headless = false;  // the console is the model only, lines to stdout
    TimestampKind timestamps = TimestampKind::none;
    std::string log;        // a file for the finished screen lines, empty for none
    std::string events;     // a file for the run's JSON Lines, empty for none
    unsigned timeout = 0;   // seconds the whole run may last, 0 for no limit
    int exit_counter = -1;  // the counter whose value is the exit status, -1 for none
};

// Parses argv; false with a message when something is wrong. A first
// ARGUMENT under /dev becomes port B's line, not a %1: at -b's rate, else
// at 115200 8N1, or with --setup following the chip as the setup sets it.
bool parse_options(int argc, char** argv, Options* options, std::string* error);
// The one-line usage, told after a bad option.
const char* usage_line();
// Parses "360K", "1440K", "2M" or a byte count; false when it is not a size.
bool parse_capacity(const std::string& text, unsigned long long* bytes);
// The --help text (options and the key map).
std::string help_text();

}  // namespace launcher
