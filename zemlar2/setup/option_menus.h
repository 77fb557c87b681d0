// The five option menus of the Setup Menu, each one form over a group of
// Settings fields.
#pragma once

#include <cstdint>

namespace zemlar2 {

// Each returns 0 ('Q') or -1 ('T').
int protocol_menu();
int display_menu();
int memory_menu();
int port_menu();
int handshaking_menu();

// Free memory left for the save file with the buffer sizes of the Settings;
// negative when the two buffers claim more than the heap.
int32_t memory_remaining();
// Upper limit of a Memory Menu item whose value is current: it may grow only
// while 12000 bytes stay for the save file, and never past 30000.
uint16_t memory_item_limit(int32_t remaining, uint16_t current, uint16_t minimum);

}  // namespace zemlar2
