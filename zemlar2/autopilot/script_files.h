// The files a script names: the send file (OSE), the save file (OSA) and
// files it erases (ERA).
#pragma once

#include <cstdint>

namespace zemlar2 {

// Closes the send file and opens the named existing one in its place, with
// block transfer as given; 1 on success or for an empty name.
uint16_t script_open_send_file(const char* name, uint16_t block);
// Writes and closes the save file and creates the named one in its place,
// with block transfer as given; 1 on success or for an empty name, 0 also
// for one of the system's own files (nothing is created or truncated then).
uint16_t script_open_save_file(const char* name, uint16_t block);
// Deletes the file (1 also when there is none); 0 for ZEMLAR.BAT, for the
// running AUTO.$$$, which stay, and for a name that is no file name.
uint16_t script_erase_file(const char* name);

}  // namespace zemlar2
