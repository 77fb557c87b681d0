// Command group 3, counters, flags, prompts and files.
#include "zemlar2/autopilot/groups.h"

namespace zemlar2 {

uint16_t run_counter_group() {
    return 1;
}

}  // namespace zemlar2
