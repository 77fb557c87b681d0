// The profile file: named sessions, each a section of the options a user
// would otherwise type.
//
//     # ~/.config/zemlar/profiles
//     [bbs]
//     port-b = telnet:bbs.example.org:23
//     setup = BBS
//     folder = ~/zemlar/bbs
//
//     [router]
//     device = /dev/serial/by-id/usb-FTDI_FT232R-if00-port0
//     baud = 9600
//
// A line is a [NAME] that starts a section, a KEY = VALUE of the section
// above it, a comment (# or ; first) or blank. The VALUE is the text after
// the = up to the line's end, blanks at either end dropped, as the option's
// value would reach zemlar from a shell (no quotes). Names are letters,
// digits, '-', '_' and '.', a letter or digit first. The file is the user's
// own and zemlar never writes it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace launcher {

// One KEY = VALUE line of a section.
struct ProfileEntry {
    std::string key;
    std::string value;
    int line;  // counted from 1
};

// One [NAME] section.
struct Profile {
    std::string name;
    int line;  // of its [NAME]
    std::vector<ProfileEntry> entries;
};

// Where a profile file went wrong: the line (0 for the file as a whole) and why.
struct ProfileFault {
    int line = 0;
    std::string reason;
};

// The most bytes a profile file holds: a file that size is no profile file.
constexpr size_t kProfilesMostBytes = size_t{1} << 20;

// The keys a section takes, in the order --help and the manual page list them.
extern const char* const kProfileKeys[];
extern const size_t kProfileKeyCount;

// Reads the file's text into its sections; false with the first line that
// is not understood: not a [NAME], a KEY = VALUE or a comment, a key that
// is none of kProfileKeys or that its section has already, a control
// character (but a tab; a CR at the line's end is its CR LF), a value missing,
// a name that is not one or a section named twice, a line before any section.
[[nodiscard]] bool parse_profiles(const std::string& text, std::vector<Profile>* profiles,
                                  ProfileFault* fault);
// The section NAME (compared exactly), nullptr when there is none.
const Profile* find_profile(const std::vector<Profile>& profiles, const std::string& name);
// Whether text could name a section.
bool profile_name_valid(const std::string& text);

// $HOME, else the password file's home folder of the user.
std::string home_folder();

// $XDG_CONFIG_HOME/zemlar/profiles (an absolute XDG_CONFIG_HOME only), else
// ~/.config/zemlar/profiles.
std::string default_profiles_path();

enum class ProfilesRead { read, missing, unusable };
// Reads the profile file's text; missing when it does not exist, unusable
// (with the reason) when it is a folder, cannot be read or is too large.
ProfilesRead read_profiles_file(const std::string& path, std::string* text, std::string* why);

}  // namespace launcher
