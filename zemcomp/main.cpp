// zemcomp: compiles an autopilot script into AUTO.$$$ or a .RDY file.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "zemcomp/program.h"

namespace {

// The command table is appended to the program's own file.
constexpr const char* kOwnFile = "/proc/self/exe";

}  // namespace

int main(int argc, char** argv) {
    // Asked from a shell, these are not script names.
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(zemcomp::usage_text().c_str(), stdout);
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::fputs(zemcomp::version_text().c_str(), stdout);
        return 0;
    }
    std::string error;
    if (!platform::console_open(platform::ConsoleProfile::plain, 0, 1, &error)) {
        std::fprintf(stderr, "zemcomp: %s\n", error.c_str());
        return 1;
    }
    // Started by zemlar's batch processor, we see its drives with their sizes
    // (a full drive is full for us too); from a shell, the current folder is A:.
    char cwd[PATH_MAX];
    if (!platform::dos_map_drives_from_environment() &&
        (getcwd(cwd, sizeof cwd) == nullptr || !platform::dos_map_drive('A', cwd))) {
        std::fprintf(stderr, "zemcomp: cannot use the current folder\n");
        platform::console_close();
        return 1;
    }
    const int status = zemcomp::run_compiler(argc, argv, kOwnFile);
    platform::console_flush();
    platform::console_close();
    return status;
}
