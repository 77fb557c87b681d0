// The script lines of the running file's commands, from AUTO.MAP when it
// describes AUTO.$$$ (see shared/source_map.h).
#pragma once

#include <cstdint>

#include "shared/exec_file.h"

namespace zemlar2 {

// Reads AUTO.MAP for the file open as exec_file with header h; with no map,
// or one for other commands, no lines are known.
void load_source_map(const shared::ExecHeader& h, uint16_t exec_file);
// The script line of command index, 0 when it is not known.
uint16_t source_line_of(uint16_t index);
// The script's name from the map, "" when it is not known.
const char* source_script();
// After a ready file was copied to AUTO.$$$: its map (the ready file's
// name with ".MAP") goes to AUTO.MAP with it, or an older AUTO.MAP goes.
void copy_source_map(const char* ready_file);

}  // namespace zemlar2
