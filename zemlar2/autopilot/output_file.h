// The autopilot's output text file, which outlives a run and a hand-over.
#pragma once

namespace zemlar2 {

// Opens (or creates) the named file for appending, over a final ^Z; 1 on
// success, 0 also for one of the system's own files. An empty name just
// closes the current file (0 when its ^Z could not be written).
int open_output_file(const char* name);
// Writes a final ^Z, closes the output file and forgets its name; false
// when the ^Z could not be written.
bool close_output_file();
// The text, with CR LF when line_end is non-zero, under a disk hold; 1 when
// written. After a text that a full disk cut short, the next one begins with
// CR LF, so that it starts on a new line.
int write_output_text(const char* text, int line_end);

}  // namespace zemlar2
