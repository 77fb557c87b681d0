// The sending side of the block transfer: the open send file goes to the
// remote as numbered blocks, each sent again until the receiver takes it.
#pragma once

#include <cstdint>

#include "zemlar2/transfer/block.h"

namespace zemlar2 {

// Sends the open send file. 1 when every data block was acknowledged (always
// for an empty file), else 0.
int send_file(bool interactive);
// Puts the block on the line, then empties remote_input so that only what
// comes after the block is taken for its reply.
void send_block(const TransferBlock& block);
// Fills in the block's check bytes for its method.
void set_block_check(TransferBlock& block);
// One reply byte (top bit cleared) within ms milliseconds, in steps of
// 10 ms; -2 when ESC was typed, -1 when nothing came.
int wait_for_response(uint16_t ms);

}  // namespace zemlar2
