// Reading the setup store and recalling a stored setup.
#include "zemlar2/setup/setup_store.h"

#include <cstring>

#include "platform/dos.h"
#include "shared/le.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/startup/data_segment.h"

namespace zemlar2 {

int open_setup_store(uint8_t* buffer) {
    platform::DosResult opened = platform::dos_open(kStoreFileName, platform::OpenMode::read_write);
    if (!opened.ok()) return 0;
    platform::DosResult read = platform::dos_read(opened.value, buffer, kStoreBytes);
    if (!read.ok() || read.value < kStoreBytes) {
        (void)platform::dos_close(opened.value);
        return -1;
    }
    return opened.value;
}

int find_setup(const char* name, const uint8_t* buffer) {
    for (int i = kStoreEntries - 1; i >= 0; --i) {
        const char* entry = reinterpret_cast<const char*>(buffer + kStoreNameBytes * i);
        // Names in the file need not end inside their entry; compare only there.
        if (std::strncmp(entry, name, kStoreNameBytes) == 0 && entry[0] != 0) return i;
    }
    return -1;
}

int recall_setup(const char* name, const uint8_t* buffer) {
    int i = find_setup(name, buffer);
    if (i < 0) return 0;
    const uint8_t* slot = buffer + kStoreSlotsOffset + kStoreSlotBytes * i;
    if (!setup_marker_valid(shared::get_le16(slot))) {
        show_message(1, "WARNING -- stored data is NOT a valid setup.");
        return 0;
    }
    std::memcpy(&session().setup, slot, sizeof(SetupRecord));
    return 1;
}

}  // namespace zemlar2
