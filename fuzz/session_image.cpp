// SessionImage restore: a ZEMLAR.SAV left in the folder (anyone may put one
// there) and the restart that continues it, then keys from the input on the
// main menu and in terminal mode. Checked: the restored image holds no
// address outside the segment and the console's cursor stays on the screen,
// throughout the run. A byte past the image makes it the restart after an
// autopilot's hand-over, which carries AUTO.
#include "zemlar2/state/session_image.h"

#include "fuzz/support/machine.h"
#include "zemlar2/disks/file_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 20000) return -1;
    fuzzing::start_on_file(data, size, zemlar2::kSessionFileName, sizeof(zemlar2::SessionImage),
                           "AUTO");
    return 0;
}
