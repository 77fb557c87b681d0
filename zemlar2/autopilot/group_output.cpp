// Command group 0, output, files and options.
#include "zemlar2/autopilot/groups.h"

namespace zemlar2 {

uint16_t run_output_group() {
    return 1;
}

}  // namespace zemlar2
