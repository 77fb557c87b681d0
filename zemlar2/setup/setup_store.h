// The store of up to seven named setups in ZEMLAR.CNF, worked on as a
// 1024-byte image in the save-file memory.
#pragma once

#include <cstdint>

namespace zemlar2 {

constexpr int kStoreBytes = 1024;
constexpr int kStoreEntries = 7;
constexpr int kStoreNameBytes = 11;
constexpr int kStoreSlotsOffset = 128;
constexpr int kStoreSlotBytes = 128;
constexpr const char kStoreFileName[] = "ZEMLAR.CNF";

// open_setup_store's result for a file whose read failed: it is there and
// may hold setups, so a store must not replace it with an empty one.
constexpr int kStoreUnreadable = -2;

// A handle above 0 with the file read into buffer; 0 when it does not open;
// -1 when it is shorter than 1024 bytes, kStoreUnreadable when the read
// failed (then closed).
int open_setup_store(uint8_t* buffer);
// Empties the name table and creates ZEMLAR.CNF; its handle, or -1.
int create_setup_store(uint8_t* buffer);
// Zeroes the bytes no setup uses, writes the 1024 bytes back at the start and
// closes; 0, or -1 after a message. A new_file (created by this visit of the
// Setup Menu) that could not be written whole is deleted before the message:
// an empty or cut ZEMLAR.CNF holds no setup.
int write_setup_store(int handle, uint8_t* buffer, bool new_file = false);
// Entry 0-6 holding the name (searched from 6 down), or -1.
int find_setup(const char* name, const uint8_t* buffer);
// Copies the named record over the current SetupRecord; 1 when done.
int recall_setup(const char* name, const uint8_t* buffer);
// DEFAULT and the seven name entries on rows row + 1 and row + 2.
void list_setups(const uint8_t* buffer, int row);

}  // namespace zemlar2
