// Command groups 6 to 9: the end of a run, setup recall, a DOS command in
// mid-run, and the bit-rate search.
#include "zemlar2/autopilot/groups.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/startup/data_segment.h"

namespace zemlar2 {

uint16_t end_run(bool) {
    session().run_state = kRunEnded;
    return 0;
}

uint16_t run_end_group() {
    return end_run(session().arg1_value != 0);
}

uint16_t run_setup_group() {
    return 1;
}

uint16_t run_dos_command_group() {
    return 0;
}

uint16_t run_rate_search_group() {
    return 0;
}

}  // namespace zemlar2
