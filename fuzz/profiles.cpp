// The profile file: its parser and each section read as options. The input
// is the file's text. Checked besides crashes: a refusal names a line of the
// text; what is read holds valid, distinct section names and known keys with
// values, each at a line of the text, and reads back the same when written
// out again; a section's options either all carry their origin "PATH:LINE: "
// at one of its lines, or the section is refused with such a line.
#include "launcher/profiles.h"

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/checks.h"
#include "launcher/options.h"

namespace {

using namespace launcher;

int lines_in(const std::string& text) {
    int lines = 0;
    for (size_t at = 0; at < text.size(); ++lines) {
        size_t end = text.find('\n', at);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

bool known_key(const std::string& key) {
    for (size_t i = 0; i < kProfileKeyCount; ++i)
        if (key == kProfileKeys[i]) return true;
    return false;
}

std::string written(const std::vector<Profile>& profiles) {
    std::string text;
    for (const Profile& p : profiles) {
        text += "[" + p.name + "]\n";
        for (const ProfileEntry& e : p.entries) text += e.key + " = " + e.value + "\n";
    }
    return text;
}

bool has_line(const Profile& p, int line) {
    for (const ProfileEntry& e : p.entries)
        if (e.line == line) return true;
    return false;
}

// "PATH:N: ..." with N a line of the section.
bool names_a_line(const std::string& text, const Profile& p) {
    const std::string prefix = "profiles:";
    if (text.rfind(prefix, 0) != 0) return false;
    size_t at = prefix.size(), end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == at || end > at + 7 || text.compare(end, 2, ": ") != 0) return false;
    return has_line(p, std::stoi(text.substr(at, end - at)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return -1;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<Profile> profiles;
    ProfileFault fault;
    if (!parse_profiles(text, &profiles, &fault)) {
        fuzzing::check(fault.line >= 1 && fault.line <= lines_in(text), "a fault names a line");
        fuzzing::check(!fault.reason.empty(), "a fault says why");
        return 0;
    }
    int last_line = 0;
    for (const Profile& p : profiles) {
        fuzzing::check(profile_name_valid(p.name), "a section's name is a name");
        fuzzing::check(find_profile(profiles, p.name) == &p, "section names are distinct");
        fuzzing::check(p.line > last_line && p.line <= lines_in(text), "sections in order");
        last_line = p.line;
        for (const ProfileEntry& e : p.entries) {
            fuzzing::check(known_key(e.key), "a key is known");
            fuzzing::check(!e.value.empty(), "a value is there");
            fuzzing::check(e.line > last_line && e.line <= lines_in(text), "entries in order");
            last_line = e.line;
        }
    }
    std::vector<Profile> again;
    fuzzing::check(parse_profiles(written(profiles), &again, &fault), "written out, it reads");
    fuzzing::check(written(again) == written(profiles), "written out, it reads the same");

    for (const Profile& p : profiles) {
        Options from;
        std::string error;
        if (!section_options(p, "profiles", &from, &error)) {
            fuzzing::check(names_a_line(error, p), "a refused section names one of its lines");
            continue;
        }
        for (const LineOption& l : from.lines)
            fuzzing::check(names_a_line(l.origin, p), "a line's origin is its entry");
        for (const DriveOption& d : from.drives)
            fuzzing::check(names_a_line(d.origin, p), "a drive's origin is its entry");
    }
    return 0;
}
