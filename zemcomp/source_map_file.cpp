/*
 * Keeps the map on disk in step with the output just written. The map's name is derived from the
 * output's, a stale work map is cleared, and then the map is either removed or written anew. A
 * file is opened and its mark compared before it is replaced or deleted, and trouble comes back as
 * warning text, not as a failed compilation.
 */
#include "zemcomp/source_map_file.h"

#include <cstring>

#include "platform/dos.h"
#include "shared/source_map.h"

namespace zemcomp {

namespace {

constexpr const char* kWorkMapName = shared::kRunSourceMapName;

// Whether the file of that name is a map of ours (or none is there): only
// such a file is replaced or removed, never a file of the user's that
// happens to bear the name.
bool ours_or_absent(const std::string& name, bool* present) {
    const platform::DosResult opened = platform::dos_open(name.c_str(), platform::OpenMode::read);
    *present = opened.ok();
    if (!opened.ok()) return true;
    char mark[sizeof shared::kSourceMapMark] = {};
    const platform::DosResult got = platform::dos_read(opened.value, mark, sizeof mark);
    (void)platform::dos_close(opened.value);
    // A file shorter than the mark, even an empty one, counts as the user's.
    return got.ok() && got.value == sizeof mark &&
           std::memcmp(mark, shared::kSourceMapMark, sizeof mark) == 0;
}

void remove_if_ours(const std::string& name) {
    bool present = false;
    if (ours_or_absent(name, &present) && present) (void)platform::dos_delete(name.c_str());
}

}  // namespace

std::string source_map_name(const std::string& output_name) {
    const size_t last = output_name.find_last_of("\\/:");
    // Searching behind the last separator keeps a dot in a folder name out of it: A.B/JOB.RDY
    // gives A.B/JOB.MAP. Without a dot the whole name is kept and the extension added.
    const size_t dot = output_name.find('.', last == std::string::npos ? 0 : last + 1);
    return output_name.substr(0, dot) + shared::kSourceMapExtension;
}

std::string update_source_maps(const Compilation& c, const ExecImage& image,
                               const std::string& output_name, const std::string& script_name,
                               bool wanted) {
    const std::string name = source_map_name(output_name);
    // A permanent output has another map name, yet AUTO.$$$ was deleted before it was written, so
    // the map beside it must go too.
    if (name != kWorkMapName) remove_if_ours(kWorkMapName);
    if (!wanted) {
        remove_if_ours(name);
        return "";
    }
    bool present = false;
    if (!ours_or_absent(name, &present))
        return "\nWarning: " + name + " is not a source map; it was left as it is, and no map " +
               "was written.\n";
    const std::vector<uint8_t> bytes = source_map_bytes(c, image, script_name);
    const platform::DosResult created = platform::dos_create(name.c_str());
    bool ok = created.ok();
    if (ok) {
        const platform::DosResult written =
            platform::dos_write(created.value, bytes.data(), static_cast<uint16_t>(bytes.size()));
        ok = written.ok() && written.value == bytes.size();
        // The close stands first so that it runs even after a failed write.
        ok = platform::dos_close(created.value).ok() && ok;
    }
    if (ok) return "";
    // Half a map would name wrong lines.
    (void)platform::dos_delete(name.c_str());
    return "\nWarning: the source map " + name + " could not be written.\n";
}

}  // namespace zemcomp
