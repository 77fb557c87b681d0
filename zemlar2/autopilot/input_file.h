// The script's input file (RFR opens it, RPA and RLI read it): lines read
// into the expansion buffer.
#pragma once

namespace zemlar2 {

// Reads lines of the input file into the expansion buffer until one holds
// the pattern (the next line when the pattern is empty). 1 with the line
// there, its final LF removed; 0 with an empty buffer at the end of the file
// or when no input file is open.
int read_input_line(const char* pattern);

}  // namespace zemlar2
