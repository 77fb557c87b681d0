// Reading, creating and writing the setup store, and recalling a setup.
#include "zemlar2/setup/setup_store.h"

#include <cstring>

#include "platform/dos.h"
#include "shared/le.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"

namespace zemlar2 {

namespace {

constexpr int kNameTableBytes = kStoreEntries * kStoreNameBytes;  // 77
static_assert(kStoreSlotsOffset + kStoreEntries * kStoreSlotBytes == kStoreBytes);
static_assert(sizeof(SetupRecord) <= kStoreSlotBytes);

// The buffer is lent from the save-file memory, so whatever the store does
// not use still holds earlier captured text: zeros go there instead. A free
// entry loses its name and record, a used name what follows its zero, every
// record its slot's tail.
void clear_unused_bytes(uint8_t* buffer) {
    std::memset(buffer + kNameTableBytes, 0, kStoreSlotsOffset - kNameTableBytes);
    for (int i = 0; i < kStoreEntries; ++i) {
        uint8_t* entry = buffer + kStoreNameBytes * i;
        uint8_t* slot = buffer + kStoreSlotsOffset + kStoreSlotBytes * i;
        if (entry[0] == 0) {
            std::memset(entry, 0, kStoreNameBytes);
            std::memset(slot, 0, kStoreSlotBytes);
            continue;
        }
        size_t name = strnlen(reinterpret_cast<const char*>(entry), kStoreNameBytes);
        std::memset(entry + name, 0, kStoreNameBytes - name);
        std::memset(slot + sizeof(SetupRecord), 0, kStoreSlotBytes - sizeof(SetupRecord));
    }
}

}  // namespace

int open_setup_store(uint8_t* buffer) {
    platform::DosResult opened = platform::dos_open(kStoreFileName, platform::OpenMode::read_write);
    if (!opened.ok()) return 0;
    platform::DosResult read = platform::dos_read(opened.value, buffer, kStoreBytes);
    if (!read.ok() || read.value < kStoreBytes) {
        (void)platform::dos_close(opened.value);
        return read.ok() ? -1 : kStoreUnreadable;
    }
    return opened.value;
}

int create_setup_store(uint8_t* buffer) {
    print_at(5, 7, "Creating new setup storage file.");
    std::memset(buffer, 0, kNameTableBytes);
    platform::DosResult created = platform::dos_create(kStoreFileName);
    if (!created.ok()) {
        show_message(1, "Error -- no room in directory");
        return -1;
    }
    return created.value;
}

int write_setup_store(int handle, uint8_t* buffer, bool new_file) {
    auto h = static_cast<uint16_t>(handle);
    clear_unused_bytes(buffer);
    bool failed = !platform::dos_seek(h, 0, platform::SeekOrigin::start).ok();
    if (!failed) {
        platform::DosResult written = platform::dos_write(h, buffer, kStoreBytes);
        failed = !written.ok() || written.value < kStoreBytes;
        // A file that was longer is cut back to the 1024 bytes of the format.
        if (!failed) failed = !platform::dos_write(h, buffer, 0).ok();
    }
    if (!platform::dos_close(h).ok()) failed = true;
    if (failed) {
        if (new_file) (void)platform::dos_delete(kStoreFileName);
        show_message(1, "There is no room on the disk for the setup file");
        return -1;
    }
    return 0;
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

void list_setups(const uint8_t* buffer, int row) {
    print_at(row, 7, "Currently stored setups:         ");
    move_cursor(row + 1, 9);
    print("DEFAULT        ");
    for (int i = 0; i < kStoreEntries; ++i) {
        if (i == 3) move_cursor(row + 2, 9);
        // A name without its zero is cut at 10 characters, inside its entry.
        char name[kStoreNameBytes];
        std::memcpy(name, buffer + kStoreNameBytes * i, kStoreNameBytes - 1);
        name[kStoreNameBytes - 1] = 0;
        print("%-15.10s", name);
    }
}

}  // namespace zemlar2
