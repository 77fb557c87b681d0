// Capture: received data goes into the save buffer in the save-file memory
// and is written to the save file in large writes while the remote is held.
#pragma once

#include <cstdint>

namespace zemlar2 {

// Appends one byte to the save buffer, writing the buffer first when full.
void save_char(uint8_t byte);
// Writes the buffer to the save file and starts a new one; false when the
// write failed (the save file is then closed).
bool save_flush();
// End-of-file mark for text saves, closes and forgets the file.
bool save_close();

}  // namespace zemlar2
