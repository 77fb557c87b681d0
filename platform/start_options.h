// What the user asked the program to start with on zemlar's command line,
// kept by the machine across the program's runs.
#pragma once

#include <string>

namespace platform {

// The stored setup a fresh start recalls (zemlar --setup NAME); empty for none.
void set_start_setup_name(const std::string& name);
// The setup a fresh start recalls, "" for none.
const char* start_setup_name();

}  // namespace platform
