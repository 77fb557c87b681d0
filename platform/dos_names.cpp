// The name canonicaliser and the resolution of DOS names to host paths.
#include "platform/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform::detail {

namespace {

// Characters DOS allows in a name besides letters and digits.
constexpr std::string_view kNamePunctuation = "$&#@!%'()-{}~_^`";

// Works on ASCII only, so bytes above 127, spaces, wildcards and dots are all refused.
bool name_char(char c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    return c != '\0' && kNamePunctuation.find(c) != std::string_view::npos;
}

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upper_string(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upper(c);
    return out;
}

// "FOO." is FOO: an empty extension is dropped with its dot.
std::string canonical_component(std::string_view component) {
    // Expects a component that dos_valid_component accepted, so there is at most one dot and
    // something in front of it.
    std::string out = upper_string(component);
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

// Follows links. An empty result covers any failure, such as a missing file or a dangling link,
// and dos_path_inside treats it as outside.
std::string real_path_of(const std::string& path) {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return {};
    return buffer;
}

std::string join(const std::string& folder, const std::string& name) {
    // The host root already ends in a slash, so it gets no second one.
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Whether a should be seen rather than b when both have the same DOS name.
bool preferred(const HostEntry& a, bool a_dot, const HostEntry& b, bool b_dot) {
    if (a_dot != b_dot) return !a_dot;
    // Upper case sorts before lower case in byte order, so README wins over Readme. Two entries of
    // one folder cannot share a host spelling, so there are no ties.
    return a.host_name < b.host_name;
}

// Only the owner's permission bits count. A file with mode 0444 becomes archive plus read-only,
// while a folder gets no archive or read-only bit whatever its mode.
uint8_t attribute_of(const struct stat& st, bool dot_hidden) {
    uint8_t attribute = 0;
    if (S_ISDIR(st.st_mode)) {
        attribute = kAttrDirectory;
    } else {
        attribute = kAttrArchive;
        if (!(st.st_mode & S_IWUSR)) attribute |= kAttrReadOnly;
        if (!(st.st_mode & S_IRUSR)) attribute |= kAttrHidden;
    }
    if (dot_hidden) attribute |= kAttrHidden;
    return attribute;
}

// The seen entries of a folder, one per DOS name (the preferred spelling),
// sorted by DOS name; only those named *only when it is given, so that a
// lookup stats just its candidates.
std::vector<HostEntry> scan_folder(const std::string& folder, const std::string& root,
                                   const std::string* only) {
    // Carries the leading-dot flag along for the sort, since HostEntry has no field for it and its
    // hidden bit can also come from a missing read permission.
    struct Candidate {
        HostEntry entry;
        bool dot;
    };
    std::vector<Candidate> seen;
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened looks the same as an empty one.
    if (!dir) return {};
    while (dirent* d = readdir(dir)) {
        bool dot = false;
        // The host's "." and ".." need no test of their own: without their first dot they become
        // "" and ".", which are not valid names.
        std::string dos_name = dos_visible_name(d->d_name, &dot);
        if (dos_name.empty() || (only && dos_name != *only)) continue;
        std::string path = join(folder, d->d_name);
        struct stat st {};
        // lstat comes first so that a link can be recognised. For a link the later stat overwrites
        // st, so type, size and attributes are those of its target.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            // A link is seen only when it leads to something inside the drive.
            if (!dos_path_inside(real_path_of(path), root)) continue;
            if (stat(path.c_str(), &st) != 0) continue;
        }
        // Devices, pipes and sockets are not files a DOS program can use.
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        HostEntry entry{dos_name, d->d_name, attribute_of(st, dot),
                        S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0, st.st_mtime};
        seen.push_back(Candidate{entry, dot});
    }
    closedir(dir);
    // Puts entries with the same DOS name next to each other, the preferred one first, so the loop
    // below keeps the first of each run. Of .foo.txt, Foo.txt and FOO.TXT it keeps FOO.TXT.
    // Without the sort, duplicates would slip through.
    std::sort(seen.begin(), seen.end(), [](const Candidate& a, const Candidate& b) {
        if (a.entry.dos_name != b.entry.dos_name) return a.entry.dos_name < b.entry.dos_name;
        return preferred(a.entry, a.dot, b.entry, b.dot);
    });
    std::vector<HostEntry> entries;
    for (const Candidate& c : seen)
        if (entries.empty() || entries.back().dos_name != c.entry.dos_name)
            entries.push_back(c.entry);
    return entries;
}

}  // namespace

bool dos_valid_component(std::string_view component) {
    // Splits at the first dot. "README.TXT" passes, ".TXT" fails on its empty name, and "A.B.C"
    // leaves "B.C" as extension, whose dot is not a name character.
    size_t dot = component.find('.');
    std::string_view name = component.substr(0, dot);
    std::string_view extension =
        dot == std::string_view::npos ? std::string_view{} : component.substr(dot + 1);
    if (name.empty() || name.size() > 8 || extension.size() > 3) return false;
    for (char c : name)
        if (!name_char(c)) return false;
    for (char c : extension)
        if (!name_char(c)) return false;  // a second dot fails here too
    return true;
}

std::string dos_visible_name(std::string_view host_name, bool* dot_hidden) {
    // Drops one leading dot, so ".profile" is seen as PROFILE with the flag set. The flag is
    // written even when the name turns out not to be valid.
    bool dot = !host_name.empty() && host_name[0] == '.';
    if (dot) host_name.remove_prefix(1);
    if (dot_hidden) *dot_hidden = dot;
    if (!dos_valid_component(host_name)) return {};
    return canonical_component(host_name);
}

DosPathResult dos_canonicalise(const char* text) {
    // Starts as file_not_found, which is also the answer for a null or empty text.
    DosPathResult result{DosError::file_not_found, {}};
    if (!text) return result;
    // Looks at no more than 129 bytes, so an overlong text is recognised without running to its
    // end. A result of 129 means too long.
    size_t length = strnlen(text, kMaxDosNameText + 1);
    if (length == 0) return result;
    if (length > kMaxDosNameText) {
        result.error = DosError::path_not_found;
        return result;
    }
    std::string_view rest(text, length);

    uint8_t drive = dos_current_drive();
    // A colon in second place always means a drive: "1:" is refused here rather than tried as a
    // name.
    if (rest.size() >= 2 && rest[1] == ':') {
        char letter = upper(rest[0]);
        if (letter < 'A' || letter > 'Z' ||
            dos_drive_root(static_cast<uint8_t>(letter - 'A')).empty()) {
            result.error = DosError::path_not_found;
            return result;
        }
        drive = static_cast<uint8_t>(letter - 'A');
        rest.remove_prefix(2);
    }
    result.path.drive = drive;
    // There is no current folder other than the root, so a leading separator
    // changes nothing; it is simply not an empty component.
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.remove_prefix(1);
    if (rest.empty()) {
        // "A:" or "\": the root folder itself.
        result.error = DosError::none;
        return result;
    }

    size_t path_length = 0;
    while (true) {
        size_t end = rest.find_first_of("\\/");
        bool last = end == std::string_view::npos;
        // An empty component is not valid, so doubled separators fail with path_not_found. In
        // "DIR\" the empty part after the separator is the last one, so the answer is
        // file_not_found.
        std::string_view component = rest.substr(0, end);
        // A bad folder part and a bad last part are told apart, as DOS programs expect different
        // codes for them.
        DosError bad = last ? DosError::file_not_found : DosError::path_not_found;
        if (component == ".") {
            // dropped
        } else if (component == "..") {
            // Clamped at the drive root: ".." there stays at the root.
            if (!result.path.components.empty()) result.path.components.pop_back();
        } else if (dos_valid_component(component)) {
            // The path is worked out on the text alone, so "X\..\FILE" becomes FILE whether or not
            // X exists.
            result.path.components.push_back(canonical_component(component));
        } else {
            result.error = bad;
            return result;
        }
        if (last) break;
        rest.remove_prefix(end + 1);
    }
    // Counts one separator per component: \DIR\FILE.EXT is 1 + 3 + 1 + 8 = 13. It runs after ".."
    // has been applied, so the parts taken back do not count.
    for (const std::string& c : result.path.components) path_length += 1 + c.size();
    if (path_length > kMaxDosPath) {
        result.error = DosError::path_not_found;
        return result;
    }
    result.error = DosError::none;
    return result;
}

// The character after the root must be a slash, or "/data/cd" would pass as lying inside
// "/data/c". Both arguments must be real paths, since ".." and links are not looked at here.
bool dos_path_inside(const std::string& path, const std::string& root) {
    if (root.empty() || path.empty()) return false;
    if (path == root) return true;
    if (root == "/") return path[0] == '/';
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

std::vector<HostEntry> dos_list_folder(const std::string& folder, const std::string& root) {
    return scan_folder(folder, root, nullptr);
}

DosResolved dos_resolve(const char* text) {
    DosResolved out;
    DosPathResult canonical = dos_canonicalise(text);
    if (!canonical.ok()) {
        out.error = canonical.error;
        return out;
    }
    out.drive = canonical.path.drive;
    std::string root = dos_drive_root(out.drive);
    if (root.empty()) {
        out.error = DosError::path_not_found;
        return out;
    }
    // From here on folder is a real path inside the root. Each step checks the next one before
    // moving into it.
    std::string folder = root;
    const auto& components = canonical.path.components;
    // The root has no entry of its own to look up, so it is filled in by hand with the directory
    // bit that callers test.
    if (components.empty()) {
        out.exists = true;
        out.real_path = out.entry_path = root;
        out.entry.attribute = kAttrDirectory;
        return out;
    }
    for (size_t i = 0; i < components.size(); ++i) {
        bool last = i + 1 == components.size();
        // Holds at most one entry, since the scan filters by this DOS name and keeps one spelling
        // for it.
        std::vector<HostEntry> entries = scan_folder(folder, root, &components[i]);
        auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const HostEntry& e) { return e.dos_name == components[i]; });
        if (found == entries.end()) {
            if (!last) {
                out.error = DosError::path_not_found;
                return out;
            }
            // A missing last component is not an error: ok() holds while exists is false, and
            // entry_path stays empty. Callers must test exists, and dos_create uses this path for
            // the new file.
            out.real_path = join(folder, components[i]);
            return out;
        }
        // Two paths are kept: entry_path names the entry itself, which delete and rename act on,
        // while real is what a link leads to and what gets opened.
        std::string entry_path = join(folder, found->host_name);
        std::string real = real_path_of(entry_path);
        if (!dos_path_inside(real, root)) {
            // The listing already hides such links; this catches a change since.
            out.error = DosError::access_denied;
            return out;
        }
        if (last) {
            out.exists = true;
            out.real_path = real;
            out.entry_path = entry_path;
            out.entry = *found;
            return out;
        }
        // A file in the middle of a path is reported like a missing folder.
        if (!(found->attribute & kAttrDirectory)) {
            out.error = DosError::path_not_found;
            return out;
        }
        // Continues from the real path, so a link to another folder of the same drive can be
        // walked through and the next check again compares real paths.
        folder = real;
    }
    return out;  // not reached
}

}  // namespace platform::detail
