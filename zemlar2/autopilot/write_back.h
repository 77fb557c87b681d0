// The state write-back of EXI(YES) and EXE: the running file's state block,
// line table and parameter area written over the start of AUTO.$$$, so that
// the next run of the file (the AUTO key, or the restart after EXE) goes on
// from the state as it is now.
#pragma once

namespace zemlar2 {

// Marks every window empty and rewrites the start of the execution file in
// whole 128-byte blocks (the run's pc already advanced); 1 when written, 0
// when the scratch does not fit the save-file memory or a seek, read or
// write failed.
int write_back_state();

}  // namespace zemlar2
