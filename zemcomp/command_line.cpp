/*
 * Turns the program arguments into a CommandLine: the first argument not starting with "/" (--MAP
 * aside) becomes the script name, and the rest must be known options. Parsing stops at the first
 * bad option, with its message in *error.
 */
#include "zemcomp/command_line.h"

namespace zemcomp {

namespace {

constexpr size_t kNameLimit = 17;

std::string upper(const std::string& text) {
    std::string out = text;
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

}  // namespace

std::string script_base_name(const std::string& argument) {
    // The cut to 17 characters comes before the search for the dot, so an extension beyond it is
    // already gone.
    std::string name = upper(argument.substr(0, kNameLimit));
    // A dot in a folder name ("..\X", "OLD.DIR\X") is no extension.
    const size_t last = name.find_last_of("\\/:");
    const size_t dot = name.find('.', last == std::string::npos ? 0 : last + 1);
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

bool parse_command_line(int argc, const char* const* argv, CommandLine* line, std::string* error) {
    *line = CommandLine{};
    bool have_script = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Ours, beside the /K of the command line as DOS users know it.
        if (upper(argument) == "--MAP") {
            line->map = true;
            continue;
        }
        // A second name or an empty argument fails this test and is reported below as an
        // unrecognized option.
        if (!have_script && !argument.empty() && argument[0] != '/') {
            line->base_name = script_base_name(argument);
            have_script = true;
            continue;
        }
        const std::string option = upper(argument);
        if (option != "/K") {
            *error = "Unrecognized command line option: " + option;
            return false;
        }
        line->permanent = true;
    }
    // A name such as ".TXT" is cut to nothing and counts as missing.
    if (!have_script || line->base_name.empty()) {
        *error = "No script file specified.";
        return false;
    }
    return true;
}

}  // namespace zemcomp
