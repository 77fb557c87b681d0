// The size of a file in 128-byte records, as the DOS file-size service on a
// file control block gives it. Shared by terminal mode, the block send, slave
// mode and the autopilot.
#pragma once

#include <cstdint>

namespace zemlar2 {

// Records of 128 bytes in the named file, a partial record counting whole
// (low 16 bits of the count); 0 for an empty name, a name refused as every
// command refuses it (file_names.h) or a missing file.
uint16_t file_records(const char* name);

}  // namespace zemlar2
