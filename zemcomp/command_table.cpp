// The block that the build appends to the compiler: the shared table in key order.
#include "zemcomp/command_table.h"

#include <algorithm>
#include <cstring>

namespace zemcomp {

using shared::CommandDef;

std::vector<uint8_t> command_table_block() {
    std::vector<CommandDef> sorted(std::begin(shared::kCommandTable),
                                   std::end(shared::kCommandTable));
    // The compiler finds keys by binary search, so the block must be in byte order.
    std::sort(sorted.begin(), sorted.end(), [](const CommandDef& a, const CommandDef& b) {
        return std::strncmp(a.key, b.key, sizeof a.key) < 0;
    });

    std::vector<uint8_t> entries(sorted.size() * sizeof(CommandDef));
    std::memcpy(entries.data(), sorted.data(), entries.size());

    // The unread lead is a copy of the entries' first bytes, then the entries,
    // the count and the check word.
    const size_t lead = shared::kCommandTableUnread;
    std::vector<uint8_t> block(lead + entries.size() + 4);
    std::memcpy(block.data(), entries.data(), lead);
    std::memcpy(block.data() + lead, entries.data(), entries.size());
    shared::put_le16(block.data() + lead + entries.size(), shared::kCommandCount);
    shared::put_le16(block.data() + lead + entries.size() + 2, shared::kCommandTableCheck);
    return block;
}

}  // namespace zemcomp
