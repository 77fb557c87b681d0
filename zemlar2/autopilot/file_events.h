// What a run does with files, for the events a watcher of the run reads
// (zemlar --events): a save file opened for capture, a block transfer ended.
#pragma once

#include <cstdint>

namespace zemlar2 {

// The save file `name` was opened for capture (OSA).
void event_capture_opened(const char* name);
// A block transfer of the file `name` ended with this result; its bytes are
// those of the file on the drive afterwards.
void event_transfer_ended(bool receive, const char* name, uint16_t result);

}  // namespace zemlar2
