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
    std::string origin;           // "FILE:LINE: " when a profile gave it, else ""
};

// A line option, handed to the machine's line configuration as it stands.
struct LineOption {
    std::string name;  // "--port-a", "--port-b", "--usart", "--phonebook"
    std::string value;
    std::string origin;  // "FILE:LINE: " when a profile gave it, else ""
};

// Where a profile's value of an option came from, for the messages that
// come later than the parse (a folder, a printer or a script that fails).
struct OptionOrigin {
    std::string key;  // the profile key, the option's long name: "printer"
    std::string origin;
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
    std::string device;     // port B's serial device (a first ARGUMENT under /dev, --device)
    std::string baud;       // -b's rate for the device, empty for none
    std::string folder;     // the folder to start in, empty for the current one
    // Sessions by name: the profile chosen (--profile, or a first ARGUMENT
    // that names a section), the file (--profiles, empty for the default).
    std::string profile_name;
    std::string profiles_file;
    bool profiles_list = false;              // --profiles-list: print the names and end
    std::vector<std::string> profile_names;  // what --profiles-list prints
    std::vector<OptionOrigin> origins;
    bool profile_fault = false;  // the parse failed on the profile file, not argv
};

// "FILE:LINE: " when the profile gave the option `key`, else "".
std::string origin_of(const Options& options, const std::string& key);

// Parses argv; false with a message when something is wrong. A first
// ARGUMENT under /dev becomes port B's line, not a %1: at -b's rate, else
// at 115200 8N1, or with --setup following the chip as the setup sets it.
// A profile chosen by --profile or by a first ARGUMENT that names a
// section of the profile file gives the options the command line leaves
// out; a fault of the file is "FILE:LINE: why".
bool parse_options(int argc, char** argv, Options* options, std::string* error);
// One option at args[*i], its value after '=' or the next word (*i moves on
// to it); `key` is its long name without dashes ("baud" for -b), as a
// profile names it. The command line and the profiles both use it.
bool take_option(const std::vector<std::string>& args, size_t* i, Options* options,
                 std::string* key, std::string* error);
// The profile the command line chose, read from the profile file and put
// into options for each option the command line did not give (`keys`, as
// take_option names them); first_is_free: whether the first ARGUMENT may
// name a profile. With --profiles-list, the names into profile_names.
bool apply_profile_choice(Options* options, const std::vector<std::string>& keys,
                          bool first_is_free, std::string* error);
// A section's entries as options into `from` (fresh), each with its origin
// "PATH:LINE: "; false with "PATH:LINE: why" for a value its option refuses.
struct Profile;
bool section_options(const Profile& profile, const std::string& path, Options* from,
                     std::string* error);
// Whether keys holds key.
bool given(const std::vector<std::string>& keys, const std::string& key);
// The one-line usage, told after a bad option.
const char* usage_line();
// Parses "360K", "1440K", "2M" or a byte count; false when it is not a size.
bool parse_capacity(const std::string& text, unsigned long long* bytes);
// The --help text (options and the key map).
std::string help_text();

}  // namespace launcher
