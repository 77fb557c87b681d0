// The serial driver's private state, kept in the data segment beside the
// SessionImage (port_base and tx_pending live in the image itself).
#pragma once

#include <cstdint>

#include "shared/le.h"

namespace zemlar2 {

using shared::Le16;

// A far pointer as it stands in the vector table.
struct SavedVector {
    Le16 offset;
    Le16 segment;
};

// Chip registers of a built-in port as found before we first programmed it.
struct SavedChip {
    uint8_t command;  // 0xFF: not saved yet
    uint8_t mode1;
    uint8_t mode2;
};

struct PortState {
    uint8_t is_8251;
    uint8_t command_shadow;
    uint8_t saved_master_mask;
    uint8_t saved_slave_mask;
    uint8_t master_mask;
    uint8_t slave_mask;
    SavedVector saved_vectors[16];  // vectors 40h-4Fh
    SavedChip saved_chip[2];        // port A, port B
    Le16 data_segment_value;        // what the interrupt routines load
    // What a call that ended left in remote_input: the bytes after `out` up
    // to ended_call_end (the `in` of the moment its end was told), while
    // ended_call_left is set (note_ended_call).
    uint8_t ended_call_left;
    Le16 ended_call_end;
    uint8_t calls_ended;  // counts the ends told, round and round
};

}  // namespace zemlar2
