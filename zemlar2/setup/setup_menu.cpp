// The Setup Menu.
#include "zemlar2/setup/setup_menu.h"

#include "platform/dos.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/setup/setup_store.h"
#include "zemlar2/startup/data_segment.h"

namespace zemlar2 {

int setup_menu(int start_up) {
    // The store's working buffer is the start of the save-file memory, which
    // holds no unsaved data outside terminal mode.
    uint8_t* buffer = segment_span(session().save_buffer_start, kStoreBytes);
    if (!start_up) return 0;  // the interactive menu arrives with the setup store
    int store_handle = buffer ? open_setup_store(buffer) : 0;
    load_setup_at_start(store_handle, buffer);
    if (store_handle > 0) (void)platform::dos_close(static_cast<uint16_t>(store_handle));
    apply_setup_at_start();
    return 0;
}

}  // namespace zemlar2
