// The state write-back of EXI(YES) and EXE: the running file's state block,
// line table and parameter area written over the start of AUTO.$$$, so that
// the next run of the file (the AUTO key, or the restart after EXE) goes on
// from the state as it is now.
#pragma once

#include <cstdint>

namespace zemlar2 {

// Marks every window empty and rewrites the start of the execution file in
// whole 128-byte blocks (the run's pc already advanced); 1 when written, 0
// when the scratch does not fit the save-file memory or a seek, read or
// write failed.
int write_back_state();

// The most a write-back rewrites: the header, line table and ten parameter
// slots, rounded up to whole blocks.
constexpr uint16_t kMostWriteBack = 1408;

// What a write-back wrote over, so that EXE can take it back when its
// hand-over fails after all.
struct WriteBackUndo {
    uint8_t bytes[kMostWriteBack];
    uint16_t length;
};
// write_back_state, keeping the bytes it replaces in undo first.
int write_back_state(WriteBackUndo* undo);
// Puts the kept bytes back; false when that failed too.
bool undo_write_back(const WriteBackUndo& undo);

}  // namespace zemlar2
