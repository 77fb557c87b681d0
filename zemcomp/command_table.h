// The source of the command definition table and the builder of the block that
// the build appends to the compiler's executable. Only the build step and the
// tests link this; the compiler itself reads the table from its own file.
#pragma once

#include <cstdint>
#include <vector>

#include "shared/command_table.h"

namespace zemcomp {

// The 67 commands as written in the source, one per key.
inline const shared::CommandDef (&kCommandSource)[shared::kCommandCount] = shared::kCommandTable;

// The 768-byte block: 27 unread bytes, the entries sorted by key, count, check.
std::vector<uint8_t> command_table_block();

}  // namespace zemcomp
