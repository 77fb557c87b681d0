// A profile's sections as options: each KEY = VALUE is the option --KEY
// VALUE, parsed as the command line's are, and the command line wins.
#include <string>
#include <vector>

#include "launcher/options.h"
#include "launcher/profiles.h"

namespace launcher {

namespace {

// "~" and "~/..." are the home folder, as the shell would make them on
// the command line; a path in a profile is otherwise used as written.
std::string home_expanded(const std::string& path) {
    // substr(1) keeps the slash: "~/disks" becomes the home folder followed by "/disks".
    // "~name/disks" is left as it is.
    if (path == "~" || path.rfind("~/", 0) == 0) return home_folder() + path.substr(1);
    return path;
}

// The value of a key that names a path, its ~ expanded.
std::string path_expanded(const std::string& key, const std::string& value) {
    if (key == "folder" || key == "phonebook" || key == "run" || key == "device")
        return home_expanded(value);
    // A drive's path starts after its letter and "=", so "B=~/disks,360K" has only the part from
    // "~" expanded, and the size stays at the end for parse_drive.
    if (key == "drive" && value.size() > 2 && value[1] == '=')
        return value.substr(0, 2) + home_expanded(value.substr(2));
    // "none" and a value starting with "|" are not paths and pass unchanged.
    if (key == "printer" && value != "none" && value[0] != '|') return home_expanded(value);
    return value;
}

// The pointer is into profile.entries and holds only as long as the profile is left alone; nullptr
// when the section lacks the key.
const ProfileEntry* entry_of(const Profile& profile, const std::string& key) {
    for (const ProfileEntry& e : profile.entries)
        if (e.key == key) return &e;
    return nullptr;
}

// A plain comparison is enough because parse_drive has put every letter in upper case.
bool drive_given(const std::vector<DriveOption>& drives, char letter) {
    for (const DriveOption& d : drives)
        if (d.letter == letter) return true;
    return false;
}

// What the section gives that the command line (keys) leaves out.
void merge_section(const Options& from, const std::vector<std::string>& keys, Options* options) {
    // port-b, device and a DEVICE argument all name port B's line.
    const bool port_b_given = given(keys, "port-b") || given(keys, "device");
    // Lines give way by kind: one --phonebook on the command line leaves out whatever phonebook
    // the section names, but not its usart.
    for (const LineOption& line : from.lines) {
        const std::string key = line.name.substr(2);
        if (given(keys, key) || (key == "port-b" && port_b_given)) continue;
        options->lines.push_back(line);
    }
    // Drives give way letter by letter: with --drive B=x typed, a section with B and C still adds
    // C.
    for (const DriveOption& drive : from.drives)
        if (!drive_given(options->drives, drive.letter)) options->drives.push_back(drive);
    // Whether the section gave a value is read from its recorded origin, not from the value, which
    // could equal the default, as "console = ansi" does. The origin is copied along so that main
    // can name the file and line if the value fails later. `member` is auto because the fields
    // differ in type.
    auto take = [&](const char* key, auto member) {
        if (given(keys, key) || origin_of(from, key).empty()) return;
        options->*member = from.*member;
        options->origins.push_back(OptionOrigin{key, origin_of(from, key)});
    };
    if (!port_b_given) take("device", &Options::device);
    // The profile's rate goes with a device, its own or the command line's,
    // not with a line the command line names.
    if (!given(keys, "port-b")) take("baud", &Options::baud);
    // This also affects the rate: with a setup and no baud, finish_device adds no 115200 to the
    // device's line.
    take("setup", &Options::setup);
    take("console", &Options::profile);
    take("printer", &Options::printer);
    take("run", &Options::run);
    take("folder", &Options::folder);
}

std::string names_of(const std::vector<Profile>& profiles) {
    std::string names;
    for (const Profile& p : profiles) names += (names.empty() ? "" : ", ") + p.name;
    return names.empty() ? "none" : names;
}

}  // namespace

// Stops at the first entry that is refused. `from` has to start empty, or drives already in it
// would count as repeated in this section. The command line is not looked at here; merge_section
// does that afterwards.
bool section_options(const Profile& profile, const std::string& path, Options* from,
                     std::string* error) {
    for (const ProfileEntry& entry : profile.entries) {
        const std::string origin = path + ":" + std::to_string(entry.line) + ": ";
        // Key and value are joined into one word, "printer = none" becoming "--printer=none", so
        // take_value finds even an empty value after "=" and never looks for a next word.
        const std::vector<std::string> args = {"--" + entry.key + "=" +
                                               path_expanded(entry.key, entry.value)};
        // The sizes before the call show whether take_option appended a drive or a line, whose
        // origin is then filled in below.
        const size_t drives_before = from->drives.size();
        const size_t lines_before = from->lines.size();
        size_t i = 0;
        std::string key, why;
        if (!take_option(args, &i, from, &key, &why)) {
            // "--console wants ..." is the key's message here.
            *error = origin + (why.rfind("--", 0) == 0 ? why.substr(2) : why);
            return false;
        }
        if (from->drives.size() > drives_before) {
            DriveOption& drive = from->drives.back();
            // Compares the new drive with a copy of those before it, leaving itself out. On the
            // command line a repeated letter is not refused by the parser, but within a section it
            // is.
            if (drive_given({from->drives.begin(), from->drives.end() - 1}, drive.letter)) {
                *error = origin + "drive " + std::string(1, drive.letter) + ": again in [" +
                         profile.name + "]";
                return false;
            }
            drive.origin = origin;
        }
        if (from->lines.size() > lines_before) from->lines.back().origin = origin;
        from->origins.push_back(OptionOrigin{entry.key, origin});
    }
    const ProfileEntry* device = entry_of(profile, "device");
    const ProfileEntry* port_b = entry_of(profile, "port-b");
    const ProfileEntry* baud = entry_of(profile, "baud");
    if (device != nullptr && port_b != nullptr) {
        // The message points at whichever of the two entries comes second in the file.
        const ProfileEntry* later = device->line > port_b->line ? device : port_b;
        *error = path + ":" + std::to_string(later->line) + ": port B's line is named twice in [" +
                 profile.name + "]: by port-b and device";
        return false;
    }
    // The section is judged alone: its baud needs a device in the same section, even when the
    // command line names one.
    if (baud != nullptr && device == nullptr) {
        *error = path + ":" + std::to_string(baud->line) + ": baud is the rate of a device: [" +
                 profile.name + "] names none";
        return false;
    }
    return true;
}

bool apply_profile_choice(Options* options, const std::vector<std::string>& keys,
                          bool first_is_free, std::string* error) {
    // The first ARGUMENT can choose a profile only when neither --profile nor --profiles-list was
    // given.
    const bool by_argument = options->profile_name.empty() && !options->profiles_list;
    // Returns before any file is read, so a start without arguments does not depend on the profile
    // file at all.
    if (by_argument && (!first_is_free || options->arguments.empty() ||
                        !profile_name_valid(options->arguments[0])))
        return true;
    const bool default_file = options->profiles_file.empty();
    const std::string path = default_file ? default_profiles_path() : options->profiles_file;
    std::string text, why;
    switch (read_profiles_file(path, &text, &why)) {
        case ProfilesRead::read:
            break;
        // A missing file is an error when --profiles named it or --profile needs it.
        // --profiles-list without a default file succeeds and prints no names.
        case ProfilesRead::missing:
            // Without a profile file an ARGUMENT is what it always was.
            if (default_file && (by_argument || options->profiles_list)) return true;
            *error = path + ": no such profile file";
            return false;
        case ProfilesRead::unusable:
            *error = path + ": " + why;
            return false;
    }
    std::vector<Profile> profiles;
    ProfileFault fault;
    // A fault reported here ends the start even if the first ARGUMENT was never meant as a profile
    // name, since the names are not known until the file is parsed.
    if (!parse_profiles(text, &profiles, &fault)) {
        *error = path + ":" + std::to_string(fault.line) + ": " + fault.reason;
        return false;
    }
    if (options->profiles_list) {
        for (const Profile& p : profiles) options->profile_names.push_back(p.name);
        return true;
    }
    const std::string name = by_argument ? options->arguments[0] : options->profile_name;
    const Profile* profile = find_profile(profiles, name);
    if (profile == nullptr) {
        // The word was no profile's name after all, so it stays in arguments as %1.
        if (by_argument) return true;
        *error = path + ": no profile [" + name + "] (the file has " + names_of(profiles) + ")";
        return false;
    }
    // The name was copied above because this erase removes the word it came from. In "zemlar work
    // x" with a section [work], x moves up to %1.
    if (by_argument) {
        options->arguments.erase(options->arguments.begin());
        options->profile_name = name;
    }
    // The section is parsed into a fresh record so that it cannot overwrite what the command line
    // set; merge_section then takes over only what is still open.
    Options from;
    if (!section_options(*profile, path, &from, error)) return false;
    merge_section(from, keys, options);
    return true;
}

}  // namespace launcher
