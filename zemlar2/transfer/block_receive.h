// The receiving side of the block transfer: blocks from the remote go through
// the save buffer into the open save file.
#pragma once

#include <cstdint>

#include "zemlar2/transfer/block.h"

namespace zemlar2 {

// Receives a file into the open save file. 0 when writing the save buffer
// failed (the save file is then closed), 1 on every other end.
int receive_file(bool interactive);
// Reads one block, as long as block.method says, and judges it against the
// expected number.
BlockOutcome receive_block(uint8_t expected, TransferBlock& block);

}  // namespace zemlar2
