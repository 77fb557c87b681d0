// Command group 2, waits.
#include "zemlar2/autopilot/groups.h"

namespace zemlar2 {

uint16_t run_wait_group() {
    return 1;
}

}  // namespace zemlar2
