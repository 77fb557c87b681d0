/*
 * Turns the words of the command line into one Options record, which main then acts on.
 * parse_options hands each word with a dash to take_option and keeps the others as arguments; a
 * profile's entries go through take_option too, so both obey the same rules. The keys take_option
 * reports tell the profile code what the command line already settled. The checks that compare
 * options with each other come last, after the profile is merged in, because a profile may supply
 * either side. A failure leaves its message in *error and the record partly filled.
 */
#include "launcher/options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "launcher/profiles.h"

namespace launcher {

namespace {

// Looks for the value in the word itself first ("--log=x"), then in the next word, moving *i on to
// it so that the caller's loop does not read it again. The next word is taken whatever it looks
// like: "--printer --trace" makes "--trace" the printer. "--log=" succeeds with an empty value, so
// a caller that needs text must check for it.
bool take_value(const std::vector<std::string>& args, size_t* i, const std::string& name,
                std::string* value, std::string* error) {
    const std::string& arg = args[*i];
    if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0) {
        *value = arg.substr(name.size() + 1);
        return true;
    }
    if (*i + 1 >= args.size()) {
        *error = name + " needs a value";
        return false;
    }
    *value = args[++*i];
    return true;
}

// Checks the form only; whether the folder exists is found out later, when main maps the drive.
// The letter is stored in upper case, so "b=" and "B=" mean the same drive when letters are
// compared.
bool parse_drive(const std::string& value, DriveOption* drive, std::string* error) {
    if (value.size() < 3 || !std::isalpha(static_cast<unsigned char>(value[0])) ||
        value[1] != '=') {
        *error = "--drive wants L=FOLDER[,SIZE], not \"" + value + "\"";
        return false;
    }
    drive->letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
    std::string rest = value.substr(2);
    drive->capacity = 0;
    // The last comma parts folder and size: "B=/a,b,360K" is the folder "/a,b" with 368640 bytes.
    // A folder whose own name holds a comma therefore needs a size after it, since "B=/a,b" tries
    // "b" as the size and is refused.
    size_t comma = rest.rfind(',');
    if (comma != std::string::npos) {
        if (!parse_capacity(rest.substr(comma + 1), &drive->capacity)) {
            *error = "--drive: \"" + rest.substr(comma + 1) + "\" is not a size (360K, 2M, ...)";
            return false;
        }
        rest = rest.substr(0, comma);
    }
    drive->folder = rest;
    return true;
}

// A rate in bit/s as the line takes it: digits only, not 0.
bool rate_text(const std::string& text) {
    // Refusing a leading 0 rules out both "0" and forms such as "0300". The rate stays text, as
    // finish_device only appends it to the line's value.
    if (text.empty() || text.size() > 9 || text[0] == '0') return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Setup names are kept in upper case, ten characters at most, as the Setup
// Menu takes them.
bool parse_setup_name(const std::string& value, std::string* name, std::string* error) {
    constexpr size_t kLongestName = 10;
    if (value.empty() || value.size() > kLongestName) {
        *error =
            "--setup wants the name of a stored setup (1-10 characters), not \"" + value + "\"";
        return false;
    }
    name->clear();
    for (char c : value) {
        // Refuses control characters, DEL and every byte of a character outside ASCII; a space is
        // allowed. The limit above counts bytes, too.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            *error = "--setup: \"" + value + "\" holds a character no setup name has";
            return false;
        }
        name->push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return true;
}

// A bare device runs at this rate (8N1) unless -b or a setup says otherwise:
// what USB consoles use, where the DEFAULT setup's 300 bit/s is of no use.
constexpr const char kDeviceRate[] = "115200";

// Port B's device as its line: at -b's rate, else at 115200, or with a
// setup at the setup's rate (the chip's, as --port-b tty:DEVICE).
bool finish_device(Options* options, std::string* error) {
    // Runs on the merged options, so the device may come from --device, a first ARGUMENT or the
    // profile. Without a device there is no line to add, and a rate alone has nothing to apply to.
    if (options->device.empty()) {
        if (!options->baud.empty()) {
            *error = "-b/--baud needs a serial device: a first ARGUMENT under /dev, or --device";
            return false;
        }
        return true;
    }
    // merge_section drops a profile's port-b when the command line names a device, and its device
    // when the command line gives --port-b, so a clash found here comes from the command line
    // itself.
    for (const LineOption& line : options->lines)
        if (line.name == "--port-b") {
            *error = "port B's line is named twice: by --port-b and by " + options->device;
            return false;
        }
    // For /dev/ttyS0 the line becomes "tty:/dev/ttyS0,9600" with -b 9600, "tty:/dev/ttyS0,115200"
    // with neither rate nor setup, and plain "tty:/dev/ttyS0" with a setup alone.
    std::string line = "tty:" + options->device;
    if (!options->baud.empty())
        line += "," + options->baud;
    else if (options->setup.empty())
        line += std::string(",") + kDeviceRate;
    // The origin is empty for a device from the command line; for one from a profile it lets main
    // put the file and line before a configuration error.
    options->lines.push_back(LineOption{"--port-b", line, origin_of(*options, "device")});
    return true;
}

// A day of seconds is more than any unattended session wants, and keeps
// the deadline's arithmetic small.
constexpr unsigned kLongestTimeout = 1'000'000;

bool parse_seconds(const std::string& text, unsigned* seconds) {
    // Seven digits are enough for the limit of 1000000 and keep std::stoul below from overflowing.
    // 0 is refused because a timeout of 0 means no limit in Options.
    if (text.empty() || text.size() > 7 || text[0] == '0') return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    *seconds = static_cast<unsigned>(std::stoul(text));
    return *seconds <= kLongestTimeout;
}

// The options that only a run gives a meaning to.
bool run_options_agree(const Options& options, std::string* error) {
    if (!options.run.empty()) return true;
    // Names the first option found, so with both --headless and --timeout the message speaks of
    // --headless. Counter 0 is a real choice, hence the test for >= 0 against the default of -1.
    const char* alone = options.headless            ? "--headless"
                        : options.timeout != 0      ? "--timeout"
                        : options.exit_counter >= 0 ? "--exit-counter"
                                                    : nullptr;
    if (alone == nullptr) return true;
    *error = std::string(alone) + " goes with --run SCRIPT";
    return false;
}

}  // namespace

// The first character must be a digit because strtoull would also take leading blanks and a sign.
// What follows the digits must be exactly one known unit or nothing: "360K" gives 360 * 1024 =
// 368640, while "2MB" is refused. A size of 0 is refused as well, since a capacity of 0 stands for
// no limit.
bool parse_capacity(const std::string& text, unsigned long long* bytes) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    std::string unit(end);
    if (unit == "")
        *bytes = n;
    else if (unit == "K" || unit == "k")
        *bytes = n * 1024;
    else if (unit == "M" || unit == "m")
        *bytes = n * 1024 * 1024;
    else
        return false;
    return *bytes > 0;
}

// Given twice, an option with a single value keeps the last one, while drives and lines are
// appended and so pile up. *key is set before the option is recognised and means nothing when the
// result is false.
bool take_option(const std::vector<std::string>& args, size_t* i, Options* options,
                 std::string* key, std::string* error) {
    const std::string& arg = args[*i];
    std::string value;
    // Matches the whole name, alone or before "=", so "--profile" does not catch "--profiles=FILE"
    // or "--profiles-list".
    auto is = [&](const char* name) {
        return arg == name || arg.rfind(std::string(name) + "=", 0) == 0;
    };
    // The long name, as a profile's key names the option.
    *key = arg.substr(0, arg.find('=')).substr(arg.rfind("--", 0) == 0 ? 2 : 1);
    if (arg == "--help" || arg == "-h") {
        options->help = true;
    } else if (arg == "--version") {
        options->version = true;
    } else if (is("--drive")) {
        DriveOption drive;
        if (!take_value(args, i, "--drive", &value, error) || !parse_drive(value, &drive, error))
            return false;
        options->drives.push_back(drive);
    } else if (is("--printer")) {
        if (!take_value(args, i, "--printer", &options->printer, error)) return false;
    } else if (is("--trace")) {
        if (!take_value(args, i, "--trace", &options->trace, error)) return false;
    } else if (is("--setup")) {
        if (!take_value(args, i, "--setup", &value, error) ||
            !parse_setup_name(value, &options->setup, error))
            return false;
    } else if (is("--baud") || arg.rfind("-b", 0) == 0) {
        // The second character tells -b from --baud. The key is set by hand because the general
        // rule above would make "b9600" of "-b9600".
        bool short_form = arg[1] == 'b';
        *key = "baud";
        if (short_form && arg.size() > 2)
            value = arg.substr(arg[2] == '=' ? 3 : 2);  // -b115200
        else if (!take_value(args, i, short_form ? "-b" : "--baud", &value, error))
            return false;
        if (!rate_text(value)) {
            *error = arg.substr(0, arg.find('=')) + " wants a rate in bit/s, not \"" + value + "\"";
            return false;
        }
        options->baud = value;
    } else if (is("--device") || is("--folder") || is("--run") || is("--profile") ||
               is("--profiles")) {
        const std::string name = "--" + *key;
        if (!take_value(args, i, name, &value, error)) return false;
        // An empty field means the option was not given, so "--run=" would otherwise quietly start
        // an interactive session.
        if (value.empty()) {
            *error = name + " wants a value";
            return false;
        }
        std::string* field = *key == "device"    ? &options->device
                             : *key == "folder"  ? &options->folder
                             : *key == "run"     ? &options->run
                             : *key == "profile" ? &options->profile_name
                                                 : &options->profiles_file;
        *field = value;
    } else if (arg == "--profiles-list") {
        options->profiles_list = true;
    } else if (arg == "--headless") {
        options->headless = true;
    } else if (arg == "--timestamps") {
        // The plain form never looks at the next word: in "--timestamps clock" the word "clock"
        // becomes an ARGUMENT. Only "=clock" selects the clock.
        options->timestamps = TimestampKind::since_start;
    } else if (arg.rfind("--timestamps=", 0) == 0) {
        value = arg.substr(sizeof "--timestamps=" - 1);
        if (value != "clock") {
            *error = "--timestamps takes =clock or nothing, not \"" + value + "\"";
            return false;
        }
        options->timestamps = TimestampKind::clock;
    } else if (is("--log")) {
        if (!take_value(args, i, "--log", &options->log, error)) return false;
    } else if (is("--events")) {
        if (!take_value(args, i, "--events", &options->events, error)) return false;
    } else if (is("--timeout")) {
        if (!take_value(args, i, "--timeout", &value, error)) return false;
        if (!parse_seconds(value, &options->timeout)) {
            *error = "--timeout wants whole seconds (1-" + std::to_string(kLongestTimeout) +
                     "), not \"" + value + "\"";
            return false;
        }
    } else if (is("--exit-counter")) {
        if (!take_value(args, i, "--exit-counter", &value, error)) return false;
        if (value.size() != 1 || !std::isdigit(static_cast<unsigned char>(value[0]))) {
            *error = "--exit-counter wants a counter number 0-9, not \"" + value + "\"";
            return false;
        }
        // A single digit was checked above, so '7' - '0' gives 7.
        options->exit_counter = value[0] - '0';
    } else if (is("--console")) {
        if (!take_value(args, i, "--console", &value, error)) return false;
        if (value == "ansi")
            options->profile = platform::ConsoleProfile::ansi;
        else if (value == "h19")
            options->profile = platform::ConsoleProfile::h19;
        else {
            *error = "--console wants ansi or h19, not \"" + value + "\"";
            return false;
        }
    } else if (is("--port-a") || is("--port-b") || is("--usart") || is("--phonebook")) {
        std::string name = arg.substr(0, arg.find('='));
        if (!take_value(args, i, name, &value, error)) return false;
        // The name keeps its dashes, which finish_device and merge_section count on. The value is
        // not checked here but by platform::lines_configure, called from main.
        options->lines.push_back(LineOption{name, value, ""});
    } else {
        *error = "unknown option " + arg;
        return false;
    }
    return true;
}

bool given(const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// An empty result also tells merge_section that a section did not give the option.
std::string origin_of(const Options& options, const std::string& key) {
    for (const OptionOrigin& o : options.origins)
        if (o.key == key) return o.origin;
    return "";
}

bool parse_options(int argc, char** argv, Options* options, std::string* error) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> keys;  // the options the command line gave
    bool options_ended = false;
    bool first_after_end = false;  // a first ARGUMENT after -- is never a profile
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty word and a lone "-" count as arguments. An argument does not end the options;
        // only "--" does, so options may follow it.
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            if (options->arguments.empty()) first_after_end = options_ended;
            options->arguments.push_back(arg);
        } else if (arg == "--") {
            options_ended = true;
        } else {
            std::string key;
            if (!take_option(args, &i, options, &key, error)) return false;
            keys.push_back(key);
        }
    }
    // A first ARGUMENT under /dev is the serial device of port B, as the
    // usual serial tools take it.
    bool first_is_device = false;
    // This holds after "--" too, which only keeps the first word from naming a profile.
    if (!options->arguments.empty() && options->arguments[0].rfind("/dev/", 0) == 0) {
        if (!options->device.empty()) {
            *error = "port B's device is named twice: by --device and by " + options->arguments[0];
            return false;
        }
        options->device = options->arguments[0];
        options->arguments.erase(options->arguments.begin());
        first_is_device = true;
        // Counts as if --device had been typed, so that the profile's device and port-b give way
        // to it.
        keys.push_back("device");
    }
    // After a device the next word is plain %1, never a profile name. Every failure in here sets
    // profile_fault, which makes main leave out the usage line.
    if (!apply_profile_choice(options, keys, !first_is_device && !first_after_end, error)) {
        options->profile_fault = true;
        return false;
    }
    // Must follow the profile step, which can still add a device, rate, setup or script.
    return finish_device(options, error) && run_options_agree(*options, error);
}

}  // namespace launcher
