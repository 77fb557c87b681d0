/*
 * Turns the text of a profile file into named sections of key and value entries, and finds and
 * loads that file. A caller takes a path, loads the bytes with read_profiles_file, then hands them
 * to parse_profiles, which cuts them into numbered lines and gives each to parse_line. The growing
 * vector is the only parser state: a section line appends to it and a key line fills its last
 * element. The first fault stops the parse, with its line and reason in the ProfileFault.
 */
#include "launcher/profiles.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace launcher {

// drive alone may come more than once in a section, once per letter.
const char* const kProfileKeys[] = {"port-a",  "port-b",  "usart", "device",    "baud", "setup",
                                    "console", "printer", "drive", "phonebook", "run",  "folder"};
// Taken from the array itself, so a key added there is counted here; the header's extern
// declaration carries no size.
const size_t kProfileKeyCount = sizeof kProfileKeys / sizeof kProfileKeys[0];

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string trimmed(const std::string& text) {
    size_t first = 0, end = text.size();
    while (first < end && is_blank(text[first])) ++first;
    while (end > first && is_blank(text[end - 1])) --end;
    return text.substr(first, end - first);
}

bool known_key(const std::string& key) {
    for (size_t i = 0; i < kProfileKeyCount; ++i)
        if (key == kProfileKeys[i]) return true;
    return false;
}

std::string key_list() {
    std::string list;
    for (size_t i = 0; i < kProfileKeyCount; ++i)
        list += (i ? ", " : "") + std::string(kProfileKeys[i]);
    return list;
}

// The user's text in a message, its control characters as '?'.
std::string shown(const std::string& text) {
    // Bytes of 80h and up, as in UTF-8 letters, pass unchanged. parse_line has refused other
    // control characters by the time it calls this, so from there only an inner tab turns into
    // '?'.
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

// The pointer leads into profile.entries and holds only until that vector next grows.
const ProfileEntry* find_entry(const Profile& profile, const std::string& key) {
    for (const ProfileEntry& e : profile.entries)
        if (e.key == key) return &e;
    return nullptr;
}

// The result is false every time, so a caller can record the fault and leave in one return
// statement.
bool refuse(ProfileFault* fault, int line, const std::string& reason) {
    fault->line = line;
    fault->reason = reason;
    return false;
}

// One line of the file, its line end gone.
bool parse_line(const std::string& raw, int number, std::vector<Profile>* profiles,
                ProfileFault* fault) {
    // A control character in a value (a stray CR, an escape) is a slip of
    // the editor, and would reach a line or a path unseen.
    for (char c : raw)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02Xh", static_cast<unsigned char>(c));
            return refuse(fault, number, std::string("a line holds the control character ") + hex);
        }
    // Comes after the control character check, so comment lines are held to that check too.
    const std::string text = trimmed(raw);
    if (text.empty() || text[0] == '#' || text[0] == ';') return true;
    if (text[0] == '[') {
        // A lone "[" fails here, so the text has at least two characters when the brackets are cut
        // off. "[]" leaves an empty name, which profile_name_valid refuses.
        if (text.back() != ']') return refuse(fault, number, "a section's [NAME] ends with ]");
        const std::string name = trimmed(text.substr(1, text.size() - 2));
        if (!profile_name_valid(name))
            return refuse(fault, number,
                          "\"" + shown(name) +
                              "\" is no profile name (letters, digits, -, _ and ., a letter or "
                              "digit first)");
        if (const Profile* first = find_profile(*profiles, name))
            return refuse(
                fault, number,
                "[" + name + "] again (first at line " + std::to_string(first->line) + ")");
        profiles->push_back(Profile{name, number, {}});
        return true;
    }
    // The first = divides the line, and later ones belong to the value: "setup = A=B" gives setup
    // and "A=B". A # after the start is likewise kept as value text.
    const size_t equals = text.find('=');
    if (equals == std::string::npos)
        return refuse(fault, number,
                      "not understood: a line is a [NAME], a KEY = VALUE or a # comment");
    const std::string key = trimmed(text.substr(0, equals));
    const std::string value = trimmed(text.substr(equals + 1));
    if (!known_key(key))
        return refuse(fault, number, "unknown key \"" + shown(key) + "\" (" + key_list() + ")");
    // back() on an empty vector is undefined, so this must come before it. The key is a known one
    // by now and goes into the messages as it is.
    if (profiles->empty()) return refuse(fault, number, key + " comes before any [NAME] section");
    Profile& profile = profiles->back();
    if (value.empty()) return refuse(fault, number, key + " wants a value");
    if (const ProfileEntry* first = find_entry(profile, key); first && key != "drive")
        return refuse(fault, number,
                      key + " again in [" + profile.name + "] (first at line " +
                          std::to_string(first->line) + ")");
    profile.entries.push_back(ProfileEntry{key, value, number});
    return true;
}

}  // namespace

bool profile_name_valid(const std::string& text) {
    // The cast matters: isalnum is undefined for a negative char, which a byte above 7Fh can be.
    if (text.empty() || !std::isalnum(static_cast<unsigned char>(text[0]))) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            return false;
    return true;
}

bool parse_profiles(const std::string& text, std::vector<Profile>* profiles, ProfileFault* fault) {
    profiles->clear();
    *fault = ProfileFault{};
    int number = 0;
    // A final line end starts no further line: "a\nb\n" gives two lines, at 0 and 2, and stops
    // with at equal to the size, 4.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // Drops one CR only; a second would reach parse_line and be refused as 0Dh.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!parse_line(line, ++number, profiles, fault)) return false;
        at = end + 1;
    }
    return true;
}

const Profile* find_profile(const std::vector<Profile>& profiles, const std::string& name) {
    for (const Profile& p : profiles)
        if (p.name == name) return &p;
    return nullptr;
}

std::string home_folder() {
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') return h;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return "";
}

std::string default_profiles_path() {
    // A relative XDG_CONFIG_HOME is no such folder, as the XDG rules say.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/zemlar/profiles";
    return home_folder() + "/.config/zemlar/profiles";
}

ProfilesRead read_profiles_file(const std::string& path, std::string* text, std::string* why) {
    text->clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR means a part of the path is no folder, so the file cannot exist either.
        if (errno == ENOENT || errno == ENOTDIR) return ProfilesRead::missing;
        *why = std::strerror(errno);
        return ProfilesRead::unusable;
    }
    struct stat st {};
    // Opening a folder for reading succeeds, so it has to be told apart here, on the descriptor
    // already open.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        *why = "a folder, not a file";
        return ProfilesRead::unusable;
    }
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = std::strerror(errno);
            // Comes after strerror, since close may change errno.
            close(fd);
            return ProfilesRead::unusable;
        }
        if (n == 0) break;
        text->append(buffer, static_cast<size_t>(n));
        // Exactly 1048576 bytes still pass. Checking after each block keeps an endless input from
        // filling memory.
        if (text->size() > kProfilesMostBytes) {
            close(fd);
            text->clear();
            *why = "larger than 1 MiB";
            return ProfilesRead::unusable;
        }
    }
    close(fd);
    return ProfilesRead::read;
}

}  // namespace launcher
