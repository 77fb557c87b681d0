// The command definition table as the source holds it: the 67 commands of the
// script language, one per key.
#pragma once

#include <cstdint>

#include "shared/command_def.h"

namespace shared {

// The 67 commands as written in the source, one per key.
extern const CommandDef kCommandTable[kCommandCount];

// The key of the command with this group and operation; nullptr for none.
const char* command_key(uint8_t group, uint8_t operation);

}  // namespace shared
