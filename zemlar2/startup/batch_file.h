// ZEMLAR.BAT is never written in place: the new text goes into a file beside
// it, which is then renamed over it, so a write that fails (a full disk)
// leaves the old file whole and never an empty or half-written one.
#pragma once

#include <cstdint>

namespace zemlar2 {

// Makes the text the whole of ZEMLAR.BAT; 1 when it is in place, 0 when
// ZEMLAR.BAT (or its absence) is as it was.
int replace_batch_file(const char* text, uint16_t length);
// Start-up: ZEMLAR.BAT back to its one line; silent when that fails.
void rewrite_batch_file();

}  // namespace zemlar2
