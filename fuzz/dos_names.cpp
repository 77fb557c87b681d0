// DOS names from every prompt: the canonicaliser and the resolution on a
// drive whose folder holds links out of it. Whatever the name, a resolved
// path (followed to its real path) lies inside the drive's folder, and so
// does a file created under it.
#include "platform/dos_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/support/checks.h"
#include "platform/dos.h"

namespace {

using platform::detail::dos_canonicalise;
using platform::detail::dos_resolve;
using platform::detail::kMaxDosPath;

struct Tree {
    std::string top;
    std::string a;
    std::string b;
};

void put(const std::string& path, const char* text) {
    std::ofstream(path) << text;
}

// top/a is drive A:, top/a/sub drive B:; top/outside must never be reached.
Tree make_tree() {
    char pattern[] = "/tmp/zemlar-fuzz-names-XXXXXX";
    const char* made = mkdtemp(pattern);
    fuzzing::check(made != nullptr, "temporary folder made");
    Tree t{made, std::string(made) + "/a", std::string(made) + "/a/sub"};
    mkdir(t.a.c_str(), 0755);
    mkdir(t.b.c_str(), 0755);
    mkdir((t.top + "/outside").c_str(), 0755);
    put(t.top + "/outside/secret.txt", "secret");
    put(t.top + "/X", "parent");
    put(t.a + "/readme.txt", "lower");
    put(t.a + "/CLASH.TXT", "upper");
    put(t.a + "/clash.txt", "lower");
    put(t.a + "/.profile", "dot");
    put(t.b + "/inner.dat", "inner");
    (void)!symlink("/etc/passwd", (t.a + "/evil").c_str());
    (void)!symlink((t.top + "/outside").c_str(), (t.a + "/outdir").c_str());
    (void)!symlink("../outside/secret.txt", (t.a + "/rel").c_str());
    (void)!symlink("../../outside", (t.b + "/up").c_str());
    (void)!symlink("readme.txt", (t.a + "/good.lnk").c_str());
    (void)!symlink("sub", (t.a + "/gooddir").c_str());
    (void)!symlink("nowhere", (t.a + "/dangling").c_str());
    platform::dos_reset();
    fuzzing::check(platform::dos_map_drive('A', t.a), "drive A: maps");
    fuzzing::check(platform::dos_map_drive('B', t.b), "drive B: maps");
    return t;
}

const Tree& tree() {
    static const Tree t = make_tree();
    static const bool removed_at_exit = [] {
        std::atexit([] { std::filesystem::remove_all(tree().top); });
        return true;
    }();
    (void)removed_at_exit;
    return t;
}

std::string real(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : "";
}

bool inside(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

std::string root_of(uint8_t drive) {
    return real(drive == 0 ? tree().a : tree().b);
}

// The resolved host path of an existing entry, or the folder a missing one
// would be created in, lies inside its drive.
void check_resolution(const char* name) {
    platform::detail::DosResolved r = dos_resolve(name);
    if (!r.ok()) return;
    fuzzing::check(r.drive <= 1, "resolved to a mapped drive");
    const std::string root = root_of(r.drive);
    std::string followed =
        r.exists ? real(r.real_path) : real(std::filesystem::path(r.real_path).parent_path());
    fuzzing::check(!followed.empty(), "a resolved path exists on the host");
    fuzzing::check(inside(followed, root), "a resolved path stays inside its drive folder");
    const std::string host = platform::dos_host_path(name);
    if (!host.empty()) fuzzing::check(inside(real(host), root), "dos_host_path stays inside");
}

void check_canonical(const char* name) {
    platform::detail::DosPathResult c = dos_canonicalise(name);
    if (!c.ok()) return;
    size_t length = 0;
    for (const std::string& part : c.path.components) {
        fuzzing::check(platform::detail::dos_valid_component(part), "a canonical component is 8.3");
        fuzzing::check(part != "." && part != "..", "no . or .. is left");
        fuzzing::check(part.find_first_of("/\\:") == std::string::npos,
                       "no separator inside a component");
        length += part.size() + 1;
    }
    fuzzing::check(length <= kMaxDosPath, "a canonical path is at most 64 characters");
}

// A file created under the name lies inside its drive; it is removed again.
void check_create(const char* name) {
    platform::DosResult created = platform::dos_create(name);
    if (!created.ok()) return;
    (void)platform::dos_close(created.value);
    const std::string host = platform::dos_host_path(name);
    fuzzing::check(!host.empty(), "a created file is found again");
    const std::string path = real(host);
    fuzzing::check(inside(path, root_of(0)) || inside(path, root_of(1)),
                   "a created file lies inside a drive folder");
    fuzzing::check(std::filesystem::path(path).parent_path() != real(tree().top),
                   "a created file is not beside the drive");
    (void)platform::dos_delete(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)tree();
    if (size == 0 || size > 300) return -1;
    // The first byte picks the default drive and whether to create.
    platform::dos_set_default_drive(data[0] & 1);
    std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
    check_canonical(name.c_str());
    check_resolution(name.c_str());
    if (data[0] & 2) check_create(name.c_str());
    return 0;
}
