// What the remote sent and the program had not shown yet when it handed
// over: kept behind the session image in ZEMLAR.SAV, and put back into
// remote_input at the restart, so that a login banner that came while the
// user was in the menus is still there for the script that waits for it.
//
// The file's first 3571 bytes are the image as always; the kept bytes follow
// as a mark, a count and the bytes. A file without them (as one written
// before they were kept) restarts with an empty remote_input.
#pragma once

#include <cstdint>

namespace zemlar2 {

// Writes what remote_input holds behind the image (nothing when it is
// empty); false when the write failed. The caller has disabled interrupts,
// so that the ring stands still until the program ends.
bool write_kept_input(uint16_t handle);
// Reads the kept bytes that follow the image into remote_input, laid out
// again by then; as many as fit, the oldest first. Interrupts are disabled.
void read_kept_input(uint16_t handle);

}  // namespace zemlar2
