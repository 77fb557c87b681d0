#include "launcher/options.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace launcher {

namespace {

constexpr const char kUsage[] =
    "Usage: zemlar [OPTION]... [ARGUMENT]...\n"
    "       zemlar [OPTION]... [-b RATE] DEVICE [ARGUMENT]...\n"
    "       zemlar --run SCRIPT [OPTION]... [ARGUMENT]...\n"
    "Starts the ZEMLAR communications system through ZEMLAR.BAT in the current\n"
    "folder (created when missing); ARGUMENTs are the batch file's %1...%9.\n"
    "A first ARGUMENT under /dev (zemlar /dev/ttyUSB0) is the serial DEVICE\n"
    "behind port B, run at 115200 bit/s 8N1 (tty:DEVICE,115200); with -b at\n"
    "that rate, with --setup at the setup's rate (tty:DEVICE, following the\n"
    "port as the program sets it); -- ends the options.\n"
    "\n"
    "Options:\n"
    "  -b, --baud RATE          with a DEVICE: run it at RATE bit/s (115200...),\n"
    "                           as tty:DEVICE,RATE, whatever rate the program\n"
    "                           sets the port to\n"
    "  --setup NAME             recall the stored setup NAME at start, as the\n"
    "                           Setup Menu's Recall does (DEFAULT: the built-in);\n"
    "                           a DEVICE then runs at the setup's rate\n"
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
    "                           tty:DEVICE follows the rate the program sets;\n"
    "                           tty:DEVICE,RATE[,8N1]: that rate, not the chip's.\n"
    "                           A device that goes away (unplugged) drops the\n"
    "                           carrier and is opened again as it was once it\n"
    "                           is back at its path\n"
    "                           rfc2217:HOST:PORT: a serial port on HOST (RFC 2217)\n"
    "                           modem[:LISTEN]: a Hayes-type modem (AT commands,\n"
    "                           ATDT HOST[:PORT] or a phone-book number, +++ and\n"
    "                           ATO); callers on LISTEN ([ADDRESS:]PORT) ring\n"
    "                           and are answered by ATA or after S0 rings\n"
    "  --phonebook FILE         numbers a modem line dials: lines of\n"
    "                           NUMBER HOST[:PORT] [telnet|raw], # comments\n"
    "  --trace FILE             append a line per autopilot command run to FILE:\n"
    "                           its index, key, arguments, result and the next\n"
    "                           command\n"
    "  --log FILE               append each finished screen line of terminal\n"
    "                           mode to FILE as plain text (UTF-8)\n"
    "  --events FILE            append JSON Lines of what runs do to FILE: each\n"
    "                           command, screen line, hand-over and file event,\n"
    "                           and a last end object with reason and status\n"
    "  --timestamps[=clock]     put the time since the start ([   12.345]), or\n"
    "                           the wall-clock time, before each line of the\n"
    "                           headless output and the log\n"
    "  -h, --help               show this help and the key map\n"
    "  --version                show the version\n"
    "\n"
    "Unattended runs:\n"
    "  --run SCRIPT             run SCRIPT (a source, compiled by zemcomp first; a\n"
    "                           ready file NAME.RDY; or an execution file) as\n"
    "                           AUTO.$$$: once the main menu is up, T and the\n"
    "                           AUTO key are pressed for you; the end of the run\n"
    "                           ends ZEMLAR as Quit does\n"
    "  --headless               the console is the machine's screen model only,\n"
    "                           without a terminal (also when standard output is\n"
    "                           not one): the finished screen lines of terminal\n"
    "                           mode go to standard output as text\n"
    "  --timeout SECONDS        stop the run after SECONDS (EXE hand-overs\n"
    "                           included); ZEMLAR ends as Quit does, status 124\n"
    "  --exit-counter N         a run that ends normally exits with counter C(N)\n"
    "                           (0-9) mod 256, the script's own verdict\n"
    "When standard input is not a terminal (and in a headless run), each keyboard\n"
    "prompt of the script (KCO, KPA, ASK, KFL, KLI, a key ending DEL or ALE) gets\n"
    "a line of standard input and Return, or ESC at the end of the input; no\n"
    "other key reaches the program. The log, events and trace files are created\n"
    "with mode 0600: they hold what the script typed, passwords included.\n"
    "\n"
    "Exit status:\n"
    "  0      the run ended by EXI or after its last command (with --exit-counter\n"
    "         N: C(N) mod 256); without --run, ZEMLAR.BAT ran to its end (Quit)\n"
    "  1      the run ended at the default error exit, on an invalid execution\n"
    "         file, or by ESC; a batch file cannot be read or run, or the terminal\n"
    "         cannot be used\n"
    "  2      bad options; a SCRIPT that cannot be read or does not compile; a\n"
    "         drive, printer, trace, log or events file that cannot be set up\n"
    "  3      a line could not be opened\n"
    "  124    --timeout ran out\n"
    "  128+N  signal N (130 also after Ctrl-C and Y to \"Terminate batch job\")\n";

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

// A rate in bit/s as the line takes it: digits only, not 0.
bool rate_text(const std::string& text) {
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

// A first ARGUMENT under /dev is the serial device of port B, as the usual
// serial tools take it; -b gives the rate the host device runs at, else
// 115200, or with --setup the setup's rate (the chip's, as --port-b tty:).
bool take_device(const std::string& baud, Options* options, std::string* error) {
    const std::vector<std::string>& args = options->arguments;
    if (args.empty() || args[0].rfind("/dev/", 0) != 0) {
        if (!baud.empty()) {
            *error = "-b/--baud needs a serial device under /dev as the first ARGUMENT";
            return false;
        }
        return true;
    }
    for (const LineOption& line : options->lines)
        if (line.name == "--port-b") {
            *error = "port B's line is named twice: by --port-b and by " + args[0];
            return false;
        }
    std::string line = "tty:" + args[0];
    if (!baud.empty())
        line += "," + baud;
    else if (options->setup.empty())
        line += std::string(",") + kDeviceRate;
    options->lines.push_back(LineOption{"--port-b", line});
    options->arguments.erase(options->arguments.begin());
    return true;
}

// A day of seconds is more than any unattended session wants, and keeps
// the deadline's arithmetic small.
constexpr unsigned kLongestTimeout = 1'000'000;

bool parse_seconds(const std::string& text, unsigned* seconds) {
    if (text.empty() || text.size() > 7 || text[0] == '0') return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    *seconds = static_cast<unsigned>(std::stoul(text));
    return *seconds <= kLongestTimeout;
}

// The options that only a run gives a meaning to.
bool run_options_agree(const Options& options, std::string* error) {
    if (!options.run.empty()) return true;
    const char* alone = options.headless            ? "--headless"
                        : options.timeout != 0      ? "--timeout"
                        : options.exit_counter >= 0 ? "--exit-counter"
                                                    : nullptr;
    if (alone == nullptr) return true;
    *error = std::string(alone) + " goes with --run SCRIPT";
    return false;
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
    std::string baud;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        auto is = [&](const char* name) {
            return arg == name || arg.rfind(std::string(name) + "=", 0) == 0;
        };
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            options->arguments.push_back(arg);
        } else if (arg == "--") {
            options_ended = true;
        } else if (arg == "--help" || arg == "-h") {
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
        } else if (is("--setup")) {
            if (!take_value(argc, argv, &i, "--setup", &value, error) ||
                !parse_setup_name(value, &options->setup, error))
                return false;
        } else if (is("--baud") || arg.rfind("-b", 0) == 0) {
            bool short_form = arg[1] == 'b';
            if (short_form && arg.size() > 2)
                value = arg.substr(arg[2] == '=' ? 3 : 2);  // -b115200
            else if (!take_value(argc, argv, &i, short_form ? "-b" : "--baud", &value, error))
                return false;
            if (!rate_text(value)) {
                *error =
                    arg.substr(0, arg.find('=')) + " wants a rate in bit/s, not \"" + value + "\"";
                return false;
            }
            baud = value;
        } else if (is("--run")) {
            if (!take_value(argc, argv, &i, "--run", &options->run, error)) return false;
            if (options->run.empty()) {
                *error = "--run wants a script: a source, a ready file or an execution file";
                return false;
            }
        } else if (arg == "--headless") {
            options->headless = true;
        } else if (arg == "--timestamps") {
            options->timestamps = TimestampKind::since_start;
        } else if (arg.rfind("--timestamps=", 0) == 0) {
            value = arg.substr(sizeof "--timestamps=" - 1);
            if (value != "clock") {
                *error = "--timestamps takes =clock or nothing, not \"" + value + "\"";
                return false;
            }
            options->timestamps = TimestampKind::clock;
        } else if (is("--log")) {
            if (!take_value(argc, argv, &i, "--log", &options->log, error)) return false;
        } else if (is("--events")) {
            if (!take_value(argc, argv, &i, "--events", &options->events, error)) return false;
        } else if (is("--timeout")) {
            if (!take_value(argc, argv, &i, "--timeout", &value, error)) return false;
            if (!parse_seconds(value, &options->timeout)) {
                *error = "--timeout wants whole seconds (1-" + std::to_string(kLongestTimeout) +
                         "), not \"" + value + "\"";
                return false;
            }
        } else if (is("--exit-counter")) {
            if (!take_value(argc, argv, &i, "--exit-counter", &value, error)) return false;
            if (value.size() != 1 || !std::isdigit(static_cast<unsigned char>(value[0]))) {
                *error = "--exit-counter wants a counter number 0-9, not \"" + value + "\"";
                return false;
            }
            options->exit_counter = value[0] - '0';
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
        } else if (is("--port-a") || is("--port-b") || is("--usart") || is("--phonebook")) {
            std::string name = arg.substr(0, arg.find('='));
            if (!take_value(argc, argv, &i, name, &value, error)) return false;
            options->lines.push_back(LineOption{name, value});
        } else {
            *error = "unknown option " + arg;
            return false;
        }
    }
    return take_device(baud, options, error) && run_options_agree(*options, error);
}

const char* usage_line() {
    return "Usage: zemlar [OPTION]... [ARGUMENT]... (zemlar --help tells more)\n";
}

namespace {

constexpr const char kTerminalKeys[] =
    "In terminal mode (main-menu item 1, or T at a menu prompt), keys go to the\n"
    "remote but for f1-f8 and f0 (F1-F8 and F9 above):\n"
    "  f0 AUTO    run the compiled script AUTO.$$$ (none yet: the Autopilot menu)\n"
    "  f1 PRINT   copy what is shown to the printer, on or off\n"
    "  f2 FF      a form feed to the printer\n"
    "  f3 SEND    send the send file, on or off (none open: Set Send names one)\n"
    "  f4 RESUME  let the remote and a stalled send go on (XON, handshake up)\n"
    "  f5 SAVE    capture into the save file on or off, or receive by block\n"
    "             transfer (none open: Set Save names one)\n"
    "  f6 STORE   write the captured data to the save file now\n"
    "  f7         nothing\n"
    "  f8 FKEY    the next function key goes to the remote as it is\n"
    "  F10 (Ctrl-] x) leaves terminal mode for the main menu; there item 10\n"
    "  (Quit) ends ZEMLAR. Stopping zemlar with a signal ends it as Quit does.\n";

}  // namespace

std::string help_text() {
    return std::string(kUsage) + "\nKeys:\n" + platform::console_key_map_text() + "\n" +
           kTerminalKeys;
}

}  // namespace launcher
