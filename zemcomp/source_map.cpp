// The source map of a compilation (see shared/source_map.h).
#include "shared/source_map.h"

#include <cstring>

#include "zemcomp/compiler.h"

namespace zemcomp {

// Builds the map in memory only; the caller writes the bytes to disk.
std::vector<uint8_t> source_map_bytes(const Compilation& c, const ExecImage& image,
                                      const std::string& script_name) {
    shared::SourceMapHeader head{};
    std::memcpy(head.mark, shared::kSourceMapMark, sizeof head.mark);
    head.version = shared::kSourceMapVersion;
    head.commands = static_cast<uint16_t>(c.commands.size());
    head.check = shared::command_area_check(image.commands.data(), image.commands.size());
    // The header starts zeroed, so a short name is followed by zeros; one that fills the field or
    // more is cut to leave a final zero.
    std::memcpy(
        head.script, script_name.data(),
        script_name.size() < sizeof head.script ? script_name.size() : sizeof head.script - 1);
    // After the header comes one 16-bit line number per command, in command order: three commands
    // add 6 bytes.
    std::vector<uint8_t> bytes(sizeof head + 2 * c.commands.size());
    std::memcpy(bytes.data(), &head, sizeof head);
    uint8_t* word = bytes.data() + sizeof head;
    for (const CommandEntry& entry : c.commands) {
        shared::put_le16(word, static_cast<uint16_t>(entry.line));
        word += 2;
    }
    return bytes;
}

}  // namespace zemcomp
