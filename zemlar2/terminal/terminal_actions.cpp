#include "zemlar2/terminal/terminal_actions.h"

#include <cstring>

#include "platform/dos.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/format.h"
#include "zemlar2/startup/data_segment.h"
#include "zemlar2/transfer/block_receive.h"
#include "zemlar2/transfer/block_send.h"

namespace zemlar2 {

namespace {

// Whether a file matches a DOS wildcard name on its drive.
bool any_file_matches(const char* pattern) {
    uint8_t fcb[44] = {};
    size_t used = 0;
    fcb[0] = 0xFF;
    if (platform::dos_parse_file_name(pattern, 0, fcb + 7, &used) == 0xFF) return false;
    if (used != std::strlen(pattern)) return false;
    uint8_t dta[128];
    platform::dos_set_dta(dta);
    return platform::dos_search_first(fcb) == 0;
}

}  // namespace

void block_receive_interactive() {
    (void)receive_file(true);
}

void block_send_interactive() {
    (void)send_file(true);
}

bool start_autopilot() {
    // The interpreter arrives with the autopilot: until then there is
    // nothing to run and the key opens the Autopilot menu.
    return false;
}

void run_function_key_script(uint8_t code) {
    char name[8];
    format_into(name, sizeof name, "F%d*", code - 144);
    char pattern[16];
    format_into(pattern, sizeof pattern, "%s.RDY", name);
    if (!any_file_matches(pattern)) show_message(1, "No %s.RDY file found", name);
}

}  // namespace zemlar2
