#include "zemlar2/terminal/terminal_actions.h"

#include "platform/dos.h"
#include "zemlar2/autopilot/autopilot.h"  // up: F9 and the function keys start a run
#include "zemlar2/disks/directory.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/format.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/save_file.h"
#include "zemlar2/transfer/block_receive.h"  // up: a key starts a block receive
#include "zemlar2/transfer/block_send.h"     // up: a key starts a block send
#include "zemlar2/transfer/file_records.h"   // up: F9 runs AUTO.$$$ only when it has records

namespace zemlar2 {

namespace {

// Whether a normal file matches a DOS wildcard name on its drive.
bool any_file_matches(const char* pattern) {
    uint8_t fcb[44] = {};
    if (!make_search_fcb(0, fcb, pattern)) return false;
    uint8_t dta[128];
    platform::dos_set_dta(dta);
    return platform::dos_search_first(fcb) == 0;
}

void run_with_flushes() {
    (void)save_flush();
    run_autopilot();
    (void)save_flush();
}

}  // namespace

void block_receive_interactive() {
    (void)receive_file(true);
}

void block_send_interactive() {
    (void)send_file(true);
}

bool start_autopilot() {
    // A run's waits take function keys for its text send: they start no
    // run inside the run.
    if (autopilot_running()) return true;
    if (file_records(kExecFileName) == 0) return false;
    run_with_flushes();
    return true;
}

void run_function_key_script(uint8_t code) {
    // Nor may a ready file be copied over the running AUTO.$$$.
    if (autopilot_running()) return;
    char name[8];
    format_into(name, sizeof name, "F%d*", code - 144);
    char pattern[16];
    format_into(pattern, sizeof pattern, "%s.RDY", name);
    if (!any_file_matches(pattern)) {
        show_message(1, "No %s.RDY file found", name);
        return;
    }
    // A copy that failed has said why.
    if (copy_ready_file(name)) run_with_flushes();
}

}  // namespace zemlar2
