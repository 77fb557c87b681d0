// DOS names on host folders: the one canonicaliser every name goes through,
// the 8.3 view of a host folder and the resolution of a name to a host path
// that is checked to lie inside its drive's folder.
//
// Order of work: canonicalise (drive, separators, upper case, "." and ".."
// clamped at the drive root, 8.3 and a character whitelist, a length cap),
// then match each component case-insensitively against the host folder,
// keeping the host's spelling, then check the real path (links followed)
// against the real path of the drive root. Only regular files and folders are
// seen; entries whose names do not fit 8.3, dangling links and links that lead
// out of the drive are not.
//
// Case clashes: when several host entries are seen under one DOS name, the
// one without a leading dot wins, then the smallest host spelling in byte
// order, which is the all-upper-case one when there is one.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace platform::detail {

// Longest canonical path below the drive root ("\DIR\FILE.EXT"), as DOS's 64.
constexpr size_t kMaxDosPath = 64;
// Longest name text looked at; longer texts are refused before any work.
constexpr size_t kMaxDosNameText = 128;

// A canonical DOS name: its drive (0 = A) and the components below the root.
struct DosPath {
    uint8_t drive = 0;
    std::vector<std::string> components;  // upper case, valid 8.3, no "." or ".."
};

// Result of canonicalising a name text.
struct [[nodiscard]] DosPathResult {
    DosError error;
    DosPath path;
    bool ok() const { return error == DosError::none; }
};

// Canonicalises a DOS name text (drive taken from the default when absent).
DosPathResult dos_canonicalise(const char* text);
// True when the text is one valid 8.3 component (either case; "FOO." allowed).
bool dos_valid_component(std::string_view component);
// The DOS name a host entry is seen under ("" when not seen); *dot_hidden is
// set when the name had a leading dot that was dropped.
std::string dos_visible_name(std::string_view host_name, bool* dot_hidden);

// One entry of a host folder as DOS sees it.
struct HostEntry {
    std::string dos_name;   // "NAME.EXT" or "NAME", upper case
    std::string host_name;  // the host's spelling
    uint8_t attribute = 0;  // kAttr* bits
    uint64_t size = 0;      // bytes (0 for folders)
    time_t modified = 0;    // host modification time
};

// The seen entries of a host folder (real path inside root), one per DOS
// name, sorted by DOS name.
std::vector<HostEntry> dos_list_folder(const std::string& folder, const std::string& root);

// A name resolved on the host.
struct [[nodiscard]] DosResolved {
    DosError error = DosError::none;
    bool exists = false;     // false: only the last component is missing
    uint8_t drive = 0;       // 0 = A
    std::string real_path;   // existing: the real path; missing: where it is created
    std::string entry_path;  // existing: real folder + host spelling (the link itself)
    HostEntry entry;         // existing: the entry (the root has the directory bit)
    bool ok() const { return error == DosError::none; }
};

// Resolves a DOS name text inside its drive.
DosResolved dos_resolve(const char* text);

// True when path (a real path) is root or lies below it.
bool dos_path_inside(const std::string& path, const std::string& root);

// Real path of a drive's folder (0 = A), empty when not mapped. A: falls back
// to the starting folder.
std::string dos_drive_root(uint8_t drive);
// The default drive without a service point (0 = A).
uint8_t dos_current_drive();

}  // namespace platform::detail
