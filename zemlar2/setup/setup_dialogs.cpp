// The dialogs that store, recall and delete named setups.
#include "zemlar2/setup/setup_dialogs.h"

#include <cstring>

#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/prompts.h"
#include "zemlar2/screen/text.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/setup/setup_store.h"
#include "zemlar2/state/data_segment.h"

namespace zemlar2 {

namespace {

// Works out named setups against an image of the store held in memory and the session's current
// record. Store copies the record into a slot, recall copies a slot or the built-in values back,
// and delete frees a name entry. Nothing here writes the image to disk or programs the port:
// setup_menu does both after its loop ends, going by the returned flags and the handle.
constexpr int kNameLength = kStoreNameBytes - 1;
constexpr const char kEscHint[] = "(or press ESC to exit this routine.)";
constexpr const char kNotFound[] = "The setup, %s, could not be found.";
constexpr const char kNotFoundBell[] = "\aThe setup, %s, could not be found.";

// Asks for a name at (9, column); false on ESC or an empty name.
bool ask_name(int column, char* name) {
    // The upper-casing below lets typed "default" match DEFAULT and keeps stored names in one
    // case, since find_setup compares bytes exactly.
    if (!input_line(9, column, kNameLength, name) || name[0] == 0) return false;
    to_upper_string(name);
    return true;
}

// A zero first byte marks an entry free; -1 means all seven are taken.
int lowest_free_entry(const uint8_t* buffer) {
    for (int i = 0; i < kStoreEntries; ++i)
        if (buffer[kStoreNameBytes * i] == 0) return i;
    return -1;
}

// Zeroing first and copying at most size - 1 bytes keeps the name terminated. The modified flag is
// cleared because record and named setup now agree.
void take_name(const char* name) {
    SessionImage& s = session();
    std::memset(s.current_setup_name, 0, sizeof s.current_setup_name);
    std::memcpy(s.current_setup_name, name, strnlen(name, sizeof s.current_setup_name - 1));
    s.setup_modified = 0;
}

// DEFAULT is the built-in setup, any other name one of the store's.
bool recall_known_setup(const char* name, const uint8_t* buffer) {
    if (std::strcmp(name, "DEFAULT") != 0) return recall_setup(name, buffer) == 1;
    load_standard_defaults();
    return true;
}

}  // namespace

int store_setup_dialog(int* handle, uint8_t* buffer) {
    draw_title_screen("Store Current Setup");
    // A store that could not be read is not short: creating a new one would
    // throw away every setup in it.
    if (*handle == kStoreUnreadable) {
        show_message(1, "Could not create storage file.");
        return 0;
    }
    // The new handle goes back through the pointer, so setup_menu can write and close the file.
    if (*handle == 0 || *handle == -1) {
        *handle = create_setup_store(buffer);
        if (*handle == -1) {
            show_message(1, "Could not create storage file.");
            return 0;
        }
    }
    list_setups(buffer, 5);
    print_at(9, 7, "Please enter a name for this setup: ");
    print_at(10, 7, kEscHint);
    char name[kStoreNameBytes];
    if (!ask_name(43, name)) return 0;
    if (!std::strcmp(name, "DEFAULT")) {
        show_message(1, "The name DEFAULT is already used.");
        return 0;
    }
    // An existing name reuses its own entry, so a name is not stored twice.
    int i = find_setup(name, buffer);
    if (i >= 0) {
        print_at(11, 7, "%s exists, replace it?", name);
        uint8_t answer = 0;
        if (!ask_yes_no(11, 39, &answer) || !answer) return 0;
    } else {
        i = lowest_free_entry(buffer);
        if (i < 0) {
            show_message(1, "Sorry, no room in setup file.");
            return 0;
        }
    }
    SetupRecord& record = session().setup;
    // recall_setup refuses a slot without a valid marker, and load_standard_defaults leaves the
    // markers untouched, so they are set before the copy.
    record.lead_marker = kSetupMarker;
    record.trail_marker = kSetupMarker;
    uint8_t* entry = buffer + kStoreNameBytes * i;
    // The copy below brings no terminator; this clearing supplies it and removes the tail of a
    // longer old name.
    std::memset(entry, 0, kStoreNameBytes);
    std::memcpy(entry, name, std::strlen(name));
    // Name and record share an index: entry 2 has its name at byte 22 and its record at 128 + 2 *
    // 128 = 384.
    std::memcpy(buffer + kStoreSlotsOffset + kStoreSlotBytes * i, &record, sizeof record);
    take_name(name);
    return 1;
}

int recall_setup_dialog(const uint8_t* buffer) {
    draw_title_screen("Recall Stored Setup");
    list_setups(buffer, 5);
    char name[kStoreNameBytes];
    for (;;) {
        print_at(9, 7, "Enter name of setup to be recalled: ");
        print_at(10, 7, kEscHint);
        if (!ask_name(43, name)) return 0;
        if (recall_known_setup(name, buffer)) break;
        show_message(0, kNotFoundBell, name);
    }
    take_name(name);
    return 1;
}

int recall_setup_by_name(const char* name, const uint8_t* buffer) {
    // The name is compared as given, without upper-casing, so it must already be in capitals to
    // match.
    if (!recall_known_setup(name, buffer)) {
        show_message(1, kNotFoundBell, name);
        return 0;
    }
    take_name(name);
    return 1;
}

int delete_setup_dialog(uint8_t* buffer) {
    draw_title_screen("Delete Stored Setup");
    int deleted = 0;
    char name[kStoreNameBytes];
    for (;;) {
        list_setups(buffer, 5);
        print_at(9, 7, "Name of setup to be deleted:");
        print_at(10, 7, kEscHint);
        // Ending with ESC still reports earlier deletions, so they get written.
        if (!ask_name(36, name)) return deleted;
        if (!std::strcmp(name, "DEFAULT")) {
            show_message(1, "The DEFAULT setup can not be deleted.");
            continue;
        }
        int i = find_setup(name, buffer);
        if (i >= 0) {
            // The record stays in its slot until write_setup_store zeroes it.
            buffer[kStoreNameBytes * i] = 0;
            deleted = 1;
        } else {
            show_message(1, kNotFound, name);
        }
    }
}

}  // namespace zemlar2
