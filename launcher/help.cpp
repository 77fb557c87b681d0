// zemlar's --help: the usage, the options, the profile file, the exit
// statuses and the key map.
#include <string>

#include "launcher/exit_status.h"
#include "launcher/options.h"
#include "launcher/profiles.h"
#include "platform/console.h"

namespace launcher {

namespace {

// Adjacent literals join into one string, so each line needs its own \n. The lines are broken by
// hand, unlike the exit statuses and profile keys, which wrapped() breaks. Descriptions start
// after 27 characters; an option too long for that, such as --printer, has its description begin
// on the next line. Defaults and limits are plain words here, so a change to an option's behaviour
// has to be carried over by hand.
constexpr const char kUsage[] =
    "Usage: zemlar [OPTION]... [ARGUMENT]...\n"
    "       zemlar [OPTION]... [-b RATE] DEVICE [ARGUMENT]...\n"
    "       zemlar [OPTION]... PROFILE [ARGUMENT]...\n"
    "       zemlar --run SCRIPT [OPTION]... [ARGUMENT]...\n"
    "Starts the ZEMLAR communications system through ZEMLAR.BAT in the current\n"
    "folder (created when missing); ARGUMENTs are the batch file's %1...%9.\n"
    "A first ARGUMENT under /dev (zemlar /dev/ttyUSB0) is the serial DEVICE\n"
    "behind port B, run at 115200 bit/s 8N1 (tty:DEVICE,115200); with -b at\n"
    "that rate, with --setup at the setup's rate (tty:DEVICE, following the\n"
    "port as the program sets it). A first ARGUMENT that names a section of\n"
    "the profile file (zemlar bbs) is --profile PROFILE, when that file exists\n"
    "and has the section; otherwise it stays %1. -- ends the options, and a\n"
    "first ARGUMENT after it is never a profile.\n"
    "\n"
    "Options:\n"
    "  -b, --baud RATE          with a DEVICE: run it at RATE bit/s (115200...),\n"
    "                           as tty:DEVICE,RATE, whatever rate the program\n"
    "                           sets the port to\n"
    "  --setup NAME             recall the stored setup NAME at start, as the\n"
    "                           Setup Menu's Recall does (DEFAULT: the built-in);\n"
    "                           a DEVICE then runs at the setup's rate\n"
    "  --device DEVICE          the serial DEVICE behind port B, as a first\n"
    "                           ARGUMENT under /dev is (for a path elsewhere)\n"
    "  --folder FOLDER          start in FOLDER, as cd FOLDER && zemlar does:\n"
    "                           it is drive A:, and relative paths are in it\n"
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
    "  --profile PROFILE        start with the options of the section\n"
    "                           [PROFILE] of the profile file; an option given\n"
    "                           on the command line wins over the profile's\n"
    "  --profiles FILE          the profile file (default:\n"
    "                           $XDG_CONFIG_HOME/zemlar/profiles, else\n"
    "                           ~/.config/zemlar/profiles)\n"
    "  --profiles-list          print the profile file's section names and end\n"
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
    "with mode 0600: they hold what the script typed, passwords included.\n";

// Ends without a blank line, because help_text puts the list of keys straight after it as part of
// the same section. That list is built from kProfileKeys, so keys need no listing here; the sample
// section only shows the form.
constexpr const char kProfilesText[] =
    "Profiles: the profile file holds sessions by name, each a [PROFILE]\n"
    "section of KEY = VALUE lines whose keys are the long option names\n"
    "(--port-b LINE is port-b = LINE); # or ; starts a comment:\n"
    "    [bbs]\n"
    "    port-b = telnet:bbs.example.org:23\n"
    "    folder = ~/zemlar/bbs\n"
    "A leading ~/ in a path is the home folder; other relative paths are in\n"
    "the folder the session starts in (its folder, else the current one).\n";

// The words "F1-F8 and F9 above" point to the console's key map, so this text has to come after
// that map in help_text. The lower-case names are the program's own keys: f0 is reached by F9
// there.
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

// text's words in lines of at most `width` characters, each after `indent`
// (the first line's after `first`, which is as long as indent).
std::string wrapped(const std::string& text, const std::string& first, const std::string& indent,
                    size_t width) {
    // out holds the finished lines plus the prefix of the one being filled, and line holds only
    // that one's words. The width test counts indent for every line, the first included, which is
    // why first has to be just as long.
    std::string out = first, line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        // The last word has no blank after it; ending it at the text's size puts at beyond the
        // end, which stops the loop. Two blanks in a row give an empty word between them, so
        // within a line both blanks are kept.
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        // The 1 is the blank that would join the word to the line. With width 79 and an indent of
        // 9, a line of 64 characters still takes a word of 5 (9 + 64 + 1 + 5 = 79), but a word of
        // 6 starts a new line. A word longer than the space is never split: the test for an empty
        // line lets it stand alone and run over, without an empty line before it.
        if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
            // The next line's indent is added together with the line break, so out is ready for
            // more words at once.
            out += line + "\n" + indent;
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    // The loop writes a line out only when the next word does not fit, so the last one is still
    // waiting here. The result ends in one newline, and an empty text gives just first and that
    // newline.
    return out + line + "\n";
}

// Takes its rows from kExitStatusTable, so a row added there shows up in the help with no change
// here.
std::string exit_status_text() {
    std::string text = "Exit status:\n";
    for (const ExitStatusRow& row : kExitStatusTable) {
        std::string first = "  " + std::string(row.status);
        // Pads the status to the 9 columns of the indent below: "  0" gets six blanks, "  128+N"
        // two. resize also cuts, so a status of more than 7 characters would lose its end, and one
        // of exactly 7 would touch its meaning. A wider column means changing both nines.
        first.resize(9, ' ');
        text += wrapped(row.meaning, first, std::string(9, ' '), 79);
    }
    return text;
}

std::string profile_keys_text() {
    std::string keys;
    // The separator goes before each key but the first, so three keys a, b and c give "a, b, c"
    // with no comma left at the end.
    for (size_t i = 0; i < kProfileKeyCount; ++i)
        keys += std::string(i ? ", " : "") + kProfileKeys[i];
    // The label "A section's keys: " is 18 characters long, matching the indent, so the keys on
    // later lines stand under the first one and have 61 columns. Rewording the label means
    // changing the 18 too. The closing remark is joined on before the wrapping, so it is broken
    // like the keys.
    return wrapped(keys + " (drive once per letter).", "A section's keys: ", std::string(18, ' '),
                   79);
}

}  // namespace

// A literal that lasts as long as the program, so the caller has nothing to free; it ends in its
// own newline and can be printed as it is.
const char* usage_line() {
    return "Usage: zemlar [OPTION]... [ARGUMENT]... (zemlar --help tells more)\n";
}

// Builds the whole text anew at each call and only returns it; printing is left to the caller.
std::string help_text() {
    // Starting from a std::string makes each + join text, since two plain literals cannot be
    // added. The sections written here end in a newline of their own, so each "\n" between them
    // makes one blank line; the profile text and its keys have none between them and read as one
    // section.
    return std::string(kUsage) + "\n" + kProfilesText + profile_keys_text() + "\n" +
           exit_status_text() + "\nKeys:\n" + platform::console_key_map_text() + "\n" +
           kTerminalKeys;
}

}  // namespace launcher
