// The setup store: a ZEMLAR.CNF left in the folder, read at the start (the
// STANDARD setup, or the one named on the command line) and by the Setup
// menu, whose keys come from the input. Checked: a recalled setup never lays
// the buffers or the cursor outside the segment or the screen.
#include "zemlar2/setup/setup_store.h"

#include "fuzz/support/machine.h"

namespace {

constexpr uint64_t kLimit = 3000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 20000) return -1;
    const fuzzing::FileAndScript input = fuzzing::split_file_and_script(data, size);
    fuzzing::fresh_machine();
    fuzzing::write_drive_file(zemlar2::kStoreFileName, input.file, input.file_size);
    fuzzing::play_peer(input.script, input.script_size);
    // A byte past the store (which is not read) names FAST at the start.
    const bool named = input.file_size > zemlar2::kStoreBytes;
    if (named)
        (void)fuzzing::run_program({"ZEMLAR2", "FAST"}, kLimit, fuzzing::check_session_image);
    else
        (void)fuzzing::run_program({"ZEMLAR2"}, kLimit, fuzzing::check_session_image);
    return 0;
}
