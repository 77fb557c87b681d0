// SessionImage restore: a ZEMLAR.SAV left in the folder (anyone may put one
// there) and the restart that continues it, then keys from the input on the
// main menu and in terminal mode. Checked: the restored image holds no
// address outside the segment and no cursor off the screen, at every idle
// hundredth of the run.
#include "zemlar2/startup/session_image.h"

#include "fuzz/support/machine.h"
#include "zemlar2/startup/program.h"

namespace {

constexpr uint64_t kLimit = 3000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 20000) return -1;
    const fuzzing::FileAndScript input = fuzzing::split_file_and_script(data, size);
    fuzzing::fresh_machine();
    fuzzing::write_drive_file(zemlar2::kSessionFileName, input.file, input.file_size);
    fuzzing::play_peer(input.script, input.script_size);
    // A byte past the image (which is not read) makes it the restart after
    // an autopilot's hand-over, which carries AUTO.
    const bool automatic = input.file_size > sizeof(zemlar2::SessionImage);
    if (automatic)
        (void)fuzzing::run_program({"ZEMLAR2", "AUTO"}, kLimit, fuzzing::check_session_image);
    else
        (void)fuzzing::run_program({"ZEMLAR2"}, kLimit, fuzzing::check_session_image);
    return 0;
}
