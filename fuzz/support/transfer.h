// What the block transfer targets share: the files they work on, and a
// check of every block we put on the line against the file it came from.
#pragma once

#include <string>

namespace fuzzing {

// Opens (creates) the save file on drive A: with an empty save buffer.
void open_save_file(const char* name);
// Writes the file on drive A: and opens it as the send file.
void open_send_file(const char* name, const std::string& content);
// Every block in what we sent is well formed (number and its complement,
// the checksum or the CRC) and holds the file's data at its place: the
// block number counts the file's blocks modulo 256, the last one filled
// out with 1Ah.
void check_sent_blocks(const std::string& sent, const std::string& file);

}  // namespace fuzzing
