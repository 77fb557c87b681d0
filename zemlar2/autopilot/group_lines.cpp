// Command groups 4 and 5: the stored lines and storing them.
#include "zemlar2/autopilot/groups.h"

namespace zemlar2 {

uint16_t run_stored_line_group() {
    return 1;
}

uint16_t run_storing_line_group() {
    return 1;
}

}  // namespace zemlar2
