// Command group 1, parameters.
#include "zemlar2/autopilot/groups.h"

namespace zemlar2 {

uint16_t run_parameter_group() {
    return 1;
}

}  // namespace zemlar2
