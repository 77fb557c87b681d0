// The interpreter: an execution file (AUTO.$$$, which a user may have from
// anywhere) run on the machine against a scripted line and keyboard, on the
// virtual clock, bounded by a step count and by virtual time. Checked: the
// session image keeps every address inside the segment at every idle
// hundredth and at the end (the segment itself sits between the sanitizer's
// guard zones, so a byte touched outside it stops the run).
#include "fuzz/support/machine.h"
#include "zemlar2/autopilot/autopilot.h"

namespace {

constexpr int kSteps = 3000;
constexpr uint64_t kLimit = 6000;  // one minute of virtual time
int steps = 0;

void count_step() {
    if (++steps > kSteps) fuzzing::end_run();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 70000) return -1;
    const fuzzing::FileAndScript input = fuzzing::split_file_and_script(data, size);
    fuzzing::fresh_machine();
    fuzzing::write_drive_file(zemlar2::kExecFileName, input.file, input.file_size);
    fuzzing::play_peer(input.script, input.script_size);
    steps = 0;
    zemlar2::autopilot_step_hook = count_step;
    (void)fuzzing::run_bounded([] { zemlar2::run_autopilot(); }, kLimit,
                               fuzzing::check_session_image);
    zemlar2::autopilot_step_hook = nullptr;
    fuzzing::check_session_image();
    return 0;
}
