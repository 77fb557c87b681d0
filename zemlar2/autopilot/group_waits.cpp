// Command group 2, waits: each operation waits in the wait loop for what the
// remote system shows or does, and gives the wait's result.
#include "zemlar2/autopilot/groups.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/autopilot/wait_loop.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/state/data_segment.h"

namespace zemlar2 {

namespace {

// LIN waits this long for the new line its text brings.
constexpr uint16_t kLineSeconds = 3;

enum WaitOperation : uint8_t {
    kLin = 0,
    kWma = 1,
    kWni = 2,
    kWid = 3,
    kWse = 4,
    kWli = 5,
    kWca = 6,
};

uint16_t wait_for(WaitKind kind, uint16_t seconds, uint16_t count = 0, const char* text = nullptr) {
    WaitTest test{kind, count, text};
    return wait_until(seconds, test);
}

// LIN: the text is typed through the KeyQueue, which the waits and
// terminal mode send; what does not fit is dropped.
uint16_t type_line(uint16_t text, uint16_t wait) {
    char line[kExpandedTextMax + 1];
    argument_text(text, line);
    ring_put_string(session().key_queue, line);
    if (wait == 0) return 1;
    return wait_for(WaitKind::new_lines, kLineSeconds, 1);
}

uint16_t wait_for_text(uint16_t text, uint16_t seconds) {
    char pattern[kExpandedTextMax + 1];
    argument_text(text, pattern);
    return wait_for(WaitKind::line_holds_text, seconds, 0, pattern);
}

// WID: something must come within the time, then the line must fall quiet.
uint16_t wait_for_data_then_quiet(uint16_t quiet_seconds, uint16_t seconds) {
    if (wait_for(WaitKind::something_arrived, seconds) == 0) return 0;
    return wait_for(WaitKind::quiet, seconds, quiet_seconds);
}

}  // namespace

uint16_t run_wait_group() {
    const SessionImage& s = session();
    const uint16_t arg1 = s.arg1_value;
    const uint16_t arg2 = s.arg2_value;
    switch (s.current_operation) {
        case kLin:
            return type_line(arg1, arg2);
        case kWma:
            return wait_for_text(arg1, arg2);
        // WNI and WSE have their time as their only argument.
        case kWni:
            return wait_for(WaitKind::never, arg1);
        case kWid:
            return wait_for_data_then_quiet(arg1, arg2);
        case kWse:
            return wait_for(WaitKind::not_sending, arg1);
        case kWli:
            return wait_for(WaitKind::new_lines, arg2, arg1);
        case kWca:
            return wait_for(WaitKind::carrier_held, arg2, arg1);
        default:
            return 1;
    }
}

}  // namespace zemlar2
