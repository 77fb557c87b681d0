// Text file send: the send file goes to the remote as typed text, one byte or
// one line end per pass of the terminal loop, paced and waiting as set up.
#pragma once

#include <cstdint>

namespace zemlar2 {

constexpr int kSendEndOfFile = -1;

// One step of the send (terminal loop, autopilot).
void send_file_step();
// The next byte of the send file, or kSendEndOfFile.
int send_getc();
// Puts back the byte send_getc just returned.
void send_ungetc(uint8_t byte);
// Closes the send file and ends any send.
void send_close();
// Makes an opened file the send file: its handle and name (cut to the 17
// characters kept) recorded, the read buffer empty.
void send_take_file(uint16_t handle, const char* name);

}  // namespace zemlar2
