// Start options, set once by the launcher before the program first runs.
#include "platform/start_options.h"

namespace platform {

namespace {
std::string setup_name;
}  // namespace

void set_start_setup_name(const std::string& name) {
    setup_name = name;
}

const char* start_setup_name() {
    return setup_name.c_str();
}

}  // namespace platform
