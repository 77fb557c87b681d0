// The Setup Menu.
#include "zemlar2/setup/setup_menu.h"

#include <cstring>

#include "platform/dos.h"
#include "platform/start_options.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/prompts.h"
#include "zemlar2/setup/option_menus.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/setup/setup_dialogs.h"
#include "zemlar2/setup/setup_store.h"
#include "zemlar2/state/data_segment.h"

namespace zemlar2 {

namespace {

constexpr int kHighestSelection = 8;
constexpr const char kNoSetupFile[] = "There is no setup file available.";

// The store's working buffer is the start of the save-file memory, which
// holds no unsaved data outside terminal mode. A start address that would
// put it outside the heap (a damaged session image) falls back to the
// heap's start, so the buffer never overlays the program's own state.
uint8_t* store_buffer() {
    uint16_t start = session().save_buffer_start;
    if (start < kHeapStart || uint32_t{start} + kStoreBytes > kMemoryTop) start = kHeapStart;
    return segment_span(start, kStoreBytes);
}

// The current setup's name and modified flag before the stores of one visit
// renamed it: should the store then not reach the disk, the setup keeps the
// name it had, not one that names nothing stored.
struct NameBeforeStore {
    bool taken = false;
    char name[sizeof SessionImage::current_setup_name] = {};
    uint8_t modified = 0;
    char stored[sizeof SessionImage::current_setup_name] = {};  // the last store's name
};

// Called after a store: the name it gave, and the first store's old name.
void keep_name(const NameBeforeStore& before, NameBeforeStore* kept) {
    if (!kept->taken) *kept = before;
    kept->taken = true;
    std::memcpy(kept->stored, session().current_setup_name, sizeof kept->stored);
}

NameBeforeStore name_now() {
    NameBeforeStore now;
    std::memcpy(now.name, session().current_setup_name, sizeof now.name);
    now.modified = session().setup_modified;
    return now;
}

void give_name_back(const NameBeforeStore& kept) {
    SessionImage& s = session();
    if (!kept.taken || std::memcmp(s.current_setup_name, kept.stored, sizeof kept.stored) != 0)
        return;
    std::memcpy(s.current_setup_name, kept.name, sizeof kept.name);
    s.setup_modified = static_cast<uint8_t>(kept.modified | s.setup_modified);
}

void draw_setup_menu() {
    const SessionImage& s = session();
    draw_title_screen("Setup Menu");
    print_at(5, 7, " 1  Protocol          -- Set communication protocol details");
    print_at(6, 7, " 2  Display           -- Set screen display details");
    print_at(7, 7, " 3  Memory            -- Set memory usage");
    print_at(8, 7, " 4  Port              -- Set port hardware details");
    print_at(9, 7, " 5  Hdw. Handshaking  -- Set hardware handshaking details");
    print_at(11, 7, " 6  Store Setup       -- Store current setup");
    print_at(12, 7, " 7  Recall Setup      -- Recall stored setup");
    print_at(13, 7, " 8  Delete Setup      -- Delete stored setup");
    print_at(18, 7, "Current setup is %s  %s", s.current_setup_name,
             s.setup_modified ? "(modified)" : "");
}

int run_option_menu(int selection) {
    switch (selection) {
        case 1:
            return protocol_menu();
        case 2:
            return display_menu();
        case 3:
            return memory_menu();
        case 4:
            return port_menu();
        default:
            return handshaking_menu();
    }
}

}  // namespace

int setup_menu(int start_up) {
    uint8_t* buffer = store_buffer();
    int store_handle = open_setup_store(buffer);
    bool store_changed = false;
    if (start_up) {
        // The load may wait for ESC on a bad record, and every wait checks
        // the buffer levels: the rings get a provisional place first, or
        // their zeroed descriptors would read as full and hold the line.
        load_standard_defaults();
        lay_out_buffers(0);
        load_setup_at_start(store_handle, buffer);
        // The setup the user named on zemlar's command line replaces it.
        const char* asked = platform::start_setup_name();
        if (asked[0] && store_handle <= 0 && std::strcmp(asked, "DEFAULT") != 0)
            show_message(1, kNoSetupFile);
        else if (asked[0])
            (void)recall_setup_by_name(asked, buffer);
        if (store_handle > 0) (void)platform::dos_close(static_cast<uint16_t>(store_handle));
        apply_setup_at_start();
        return 0;
    }
    KeptSettings kept = keep_settings();
    // Created by a store of this visit, when there was none to open.
    const bool had_store = store_handle > 0;
    NameBeforeStore name_before;
    int result;
    do {
        draw_setup_menu();
        result = 1;
        int selection = select_from_menu(15, 7, kHighestSelection);
        if (selection == -1) {
            result = -1;
        } else if (selection == 0) {
            result = 0;
        } else if (selection <= 5) {
            if (run_option_menu(selection) == -1) result = -1;
        } else if (selection == 6) {
            const NameBeforeStore before = name_now();
            if (store_setup_dialog(&store_handle, buffer)) {
                store_changed = true;
                keep_name(before, &name_before);
            }
        } else if (store_handle <= 0) {
            show_message(1, kNoSetupFile);
        } else if (selection == 7) {
            (void)recall_setup_dialog(buffer);
        } else if (delete_setup_dialog(buffer)) {
            store_changed = true;
        }
    } while (result == 1);
    if (store_handle > 0) {
        if (!store_changed) {
            (void)platform::dos_close(static_cast<uint16_t>(store_handle));
        } else if (write_setup_store(store_handle, buffer, !had_store) != 0) {
            give_name_back(name_before);
        }
    }
    apply_setup(kept);
    return result;
}

}  // namespace zemlar2
