#include "launcher/options.h"

#include <cctype>
#include <cstdlib>

namespace launcher {

namespace {

constexpr const char kUsage[] =
    "Usage: zemlar [OPTION]... [ARGUMENT]...\n"
    "Starts the ZEMLAR communications system through ZEMLAR.BAT in the current\n"
    "folder (created when missing); ARGUMENTs are the batch file's %1...%9.\n"
    "\n"
    "Options:\n"
    "  --drive L=FOLDER[,SIZE]  map DOS drive L to a host folder (A: is the\n"
    "                           current folder); SIZE such as 360K or 2M limits\n"
    "                           what the drive holds, for a real \"disk full\"\n"
    "  --printer none|FILE|'|COMMAND'\n"
    "                           where printer output goes (default none: discarded)\n"
    "  --console ansi|h19       ansi (default): H19 output translated for this\n"
    "                           terminal; h19: bytes unchanged for a real H19\n"
    "  --port-a LINE            the line behind port A (default none)\n"
    "  --port-b LINE            the line behind port B (default pty)\n"
    "  --usart BASE=LINE[,irq=N]\n"
    "                           an 8251A-type port at I/O address BASE\n"
    "                           LINE is pty, exec:COMMAND, tty:DEVICE,\n"
    "                           tcp:HOST:PORT, telnet:HOST:PORT, none, or\n"
    "                           a line that answers callers:\n"
    "                           tcp-listen:[ADDRESS:]PORT (raw TCP) or\n"
    "                           telnet-listen:[ADDRESS:]PORT (a telnet\n"
    "                           client goes into character mode, the echo\n"
    "                           comes from ZEMLAR). ADDRESS is 127.0.0.1\n"
    "                           unless given. Carrier while a caller is\n"
    "                           connected; one caller at a time, a second\n"
    "                           is told the line is busy; Hang Up lets the\n"
    "                           caller go. On an address beyond this machine\n"
    "                           zemlar warns: in slave mode callers get the\n"
    "                           drives' files without a login\n"
    "                           tty:DEVICE,RATE[,8N1]: that rate, not the chip's\n"
    "  --trace FILE             append a line per autopilot command run to FILE:\n"
    "                           its index, key, arguments, result and the next\n"
    "                           command\n"
    "  --help                   show this help and the key map\n"
    "  --version                show the version\n"
    "\n"
    "Exit status: 0 when the batch file ran to its end (Quit), 1 when a batch\n"
    "file cannot be read or run or the terminal cannot be used, 2 for bad\n"
    "options, 130 when Ctrl-C ended the batch job (Y to \"Terminate batch job\n"
    "(Y/N)?\"), 128+N after signal N.\n";

bool take_value(int argc, char** argv, int* i, const std::string& name, std::string* value,
                std::string* error) {
    std::string arg = argv[*i];
    if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0) {
        *value = arg.substr(name.size() + 1);
        return true;
    }
    if (*i + 1 >= argc) {
        *error = name + " needs a value";
        return false;
    }
    *value = argv[++*i];
    return true;
}

bool parse_drive(const std::string& value, DriveOption* drive, std::string* error) {
    if (value.size() < 3 || !std::isalpha(static_cast<unsigned char>(value[0])) ||
        value[1] != '=') {
        *error = "--drive wants L=FOLDER[,SIZE], not \"" + value + "\"";
        return false;
    }
    drive->letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
    std::string rest = value.substr(2);
    drive->capacity = 0;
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

}  // namespace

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

bool parse_options(int argc, char** argv, Options* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        auto is = [&](const char* name) {
            return arg == name || arg.rfind(std::string(name) + "=", 0) == 0;
        };
        if (arg == "--help" || arg == "-h") {
            options->help = true;
        } else if (arg == "--version") {
            options->version = true;
        } else if (is("--drive")) {
            DriveOption drive;
            if (!take_value(argc, argv, &i, "--drive", &value, error) ||
                !parse_drive(value, &drive, error))
                return false;
            options->drives.push_back(drive);
        } else if (is("--printer")) {
            if (!take_value(argc, argv, &i, "--printer", &options->printer, error)) return false;
        } else if (is("--trace")) {
            if (!take_value(argc, argv, &i, "--trace", &options->trace, error)) return false;
        } else if (is("--console")) {
            if (!take_value(argc, argv, &i, "--console", &value, error)) return false;
            if (value == "ansi")
                options->profile = platform::ConsoleProfile::ansi;
            else if (value == "h19")
                options->profile = platform::ConsoleProfile::h19;
            else {
                *error = "--console wants ansi or h19, not \"" + value + "\"";
                return false;
            }
        } else if (is("--port-a") || is("--port-b") || is("--usart")) {
            std::string name = arg.substr(0, arg.find('='));
            if (!take_value(argc, argv, &i, name, &value, error)) return false;
            options->lines.push_back(LineOption{name, value});
        } else if (arg == "--") {
            for (++i; i < argc; ++i) options->arguments.push_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            *error = "unknown option " + arg + " (see zemlar --help)";
            return false;
        } else {
            options->arguments.push_back(arg);
        }
    }
    return true;
}

std::string help_text() {
    return std::string(kUsage) + "\nKeys:\n" + platform::console_key_map_text();
}

}  // namespace launcher
