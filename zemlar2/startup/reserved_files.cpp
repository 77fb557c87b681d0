// Whether a file name leads to one of the system's own files.
#include "zemlar2/startup/reserved_files.h"

#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/dos_names.h"
#include "zemlar2/setup/setup_store.h"
#include "zemlar2/startup/program.h"

namespace zemlar2 {

namespace {

constexpr const char kAutopilotFileName[] = "AUTO.$$$";
constexpr std::string_view kReadyExtension = ".RDY";
const char* const kFixedNames[] = {kBatchFileName, kSessionFileName, kStoreFileName,
                                   kAutopilotFileName};

// A DOS name (upper case, as the canonicaliser leaves it) of a reserved file.
bool reserved_dos_name(std::string_view dos_name) {
    for (const char* fixed : kFixedNames)
        if (dos_name == fixed) return true;
    return dos_name.size() > kReadyExtension.size() && dos_name.ends_with(kReadyExtension);
}

std::string_view last_component(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool is_reserved_file(const char* name) {
    platform::detail::DosResolved target = platform::detail::dos_resolve(name);
    if (!target.ok()) return false;
    if (!target.exists) return reserved_dos_name(last_component(target.real_path));
    // By the name asked for, and by the name of the file it really is (a
    // link), in the host's spelling as DOS would see it.
    if (reserved_dos_name(target.entry.dos_name)) return true;
    std::string real_name(last_component(target.real_path));
    if (reserved_dos_name(platform::detail::dos_visible_name(real_name, nullptr))) return true;
    // A system file that is itself a link leads to a file of any name.
    for (const char* fixed : kFixedNames)
        if (platform::dos_host_path(fixed) == target.real_path) return true;
    return false;
}

}  // namespace zemlar2
