#include "launcher/run_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/dos.h"
#include "platform/process.h"
#include "shared/exec_file.h"
#include "shared/source_map.h"
#include "zemlar2/autopilot/autopilot.h"

namespace launcher {

namespace {

// Sources are text of a few thousand lines; more is not a script.
constexpr size_t kLongestSource = 4u << 20;
// The compiler's scripts have 8-character base names.
constexpr size_t kBaseNameLength = 8;
constexpr uint16_t kCopyBlock = 4096;

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string extension_of(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : upper(name.substr(dot));
}

// The file whole; false with the reason.
bool read_script(const std::string& path, std::string* bytes, std::string* error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = path + ": a folder, not a script";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = path + ": not a file";
        return false;
    }
    if (static_cast<size_t>(st.st_size) > kLongestSource) {
        *error = path + ": too long for a script";
        return false;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    bytes->clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        bytes->append(buffer, static_cast<size_t>(n));
        if (bytes->size() > kLongestSource) break;
    }
    close(fd);
    return true;
}

// A file on the default drive, written through the drive so that its size
// counts. It is written beside and takes the name only once whole: half a
// script never stands there to run. The older file goes first, its room
// being the new one's.
bool write_drive_file(const char* name, const std::string& bytes, std::string* error) {
    constexpr char kBeside[] = "AUTO.$NW";
    platform::DosResult created = platform::dos_create(kBeside);
    if (!created.ok()) {
        *error = std::string("cannot create ") + name + " in " + platform::dos_drive_folder(1);
        return false;
    }
    bool whole = true;
    for (size_t at = 0; at < bytes.size() && whole; at += kCopyBlock) {
        const auto count = static_cast<uint16_t>(std::min<size_t>(kCopyBlock, bytes.size() - at));
        platform::DosResult wrote = platform::dos_write(created.value, bytes.data() + at, count);
        whole = wrote.ok() && wrote.value == count;
    }
    whole = platform::dos_close(created.value).ok() && whole;
    if (whole) {
        (void)platform::dos_delete(name);
        whole = platform::dos_rename(kBeside, name).ok();
    }
    if (!whole) {
        (void)platform::dos_delete(kBeside);
        *error = std::string("cannot write ") + name + " in " + platform::dos_drive_folder(1) +
                 " (a full disk?)";
    }
    return whole;
}

bool write_exec_file(const std::string& bytes, std::string* error) {
    return write_drive_file(zemlar2::kExecFileName, bytes, error);
}

// The map of the script lines goes with AUTO.$$$ (an older one would not
// fit it), when there is one.
bool write_source_map(const std::string& map, std::string* error) {
    if (map.empty()) {
        (void)platform::dos_delete(shared::kRunSourceMapName);
        return true;
    }
    return write_drive_file(shared::kRunSourceMapName, map, error);
}

// NAME.MAP beside an execution file NAME.RDY, "" when there is none.
std::string map_beside(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? path.substr(0, dot)
                                 : path;
    std::string map;
    std::string ignored;
    for (const char* extension : {".MAP", ".map"})
        if (read_script(base + extension, &map, &ignored)) return map;
    return std::string();
}

// The name the compiler is given: the script's own base name when it is a
// DOS one, else SCRIPT.
std::string source_base_name(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    name = upper(name.substr(0, name.find('.')));
    if (name.empty() || name.size() > kBaseNameLength) return "SCRIPT";
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return "SCRIPT";
    return name;
}

bool write_host_file(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return close(fd) == 0 && done == bytes.size();
}

// Runs the compiler on NAME.AP in folder, its output on stderr and nothing
// to read (its fatal exit waits for a key: the end of the input is one).
// Its exit status, or -1.
int run_compiler(const std::string& compiler, const std::string& folder, const std::string& name) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        int none = open("/dev/null", O_RDONLY);
        if (none < 0 || dup2(none, STDIN_FILENO) < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0 ||
            chdir(folder.c_str()) != 0)
            _exit(127);
        // The map lets the trace and the run's messages name script lines.
        execl(compiler.c_str(), compiler.c_str(), name.c_str(), "--map",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    bool passed_on = false;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
        // A signal to zemlar stops the compiler too.
        if (platform::stop_request() && !passed_on) {
            kill(child, platform::stop_signal_for_commands());
            passed_on = true;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool compile_source(const std::string& path, const std::string& source, const std::string& compiler,
                    std::string* error) {
    if (compiler.empty() || access(compiler.c_str(), X_OK) != 0) {
        *error = "the compiler " + compiler + " is not there to compile " + path;
        return false;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/zemlar-run-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        *error = "no folder to compile " + path + " in: " + std::strerror(errno);
        return false;
    }
    const std::string name = source_base_name(path);
    bool ok = write_host_file(folder + "/" + name + ".AP", source);
    if (!ok) *error = "cannot copy " + path + " to " + folder;
    int status = ok ? run_compiler(compiler, folder, name) : -1;
    std::string compiled;
    std::string map;
    std::string ignored;
    if (ok) {
        ok = status == 0 && read_script(folder + "/" + zemlar2::kExecFileName, &compiled, &ignored);
        if (ok && !read_script(folder + "/" + shared::kRunSourceMapName, &map, &ignored))
            map.clear();
        if (!ok) {
            // Under the compiler's last words, which end without a line end.
            std::fputs("\n", stderr);
            *error = path + " does not compile";
        }
    }
    std::error_code gone;
    std::filesystem::remove_all(folder, gone);
    return ok && write_exec_file(compiled, error) && write_source_map(map, error);
}

}  // namespace

bool looks_like_exec_file(const std::string& bytes) {
    using namespace shared;
    if (bytes.size() < kParameterAreaOffset || bytes.size() > kExecFileLimit) return false;
    ExecHeader h{};
    std::memcpy(&h, bytes.data(), sizeof h);
    const uint32_t parameters = h.parameter_window.size;
    const uint32_t commands = h.command_window.area_offset;
    const uint32_t strings = h.string_window.area_offset;
    const uint32_t lines = h.line_store_window.area_offset;
    return h.line_table_window.area_offset == kLineTableOffset &&
           h.line_table_window.size == kLineTableSize &&
           h.parameter_window.area_offset == kParameterAreaOffset &&
           parameters >= kParameterSlotSize && parameters <= kParameterSlotSize * kParameterSlots &&
           parameters % kParameterSlotSize == 0 && commands == kParameterAreaOffset + parameters &&
           strings >= commands && (strings - commands) % kExecCommandSize == 0 &&
           lines >= strings && lines <= bytes.size() && h.line_count <= kLineTableEntries;
}

bool prepare_run_script(const std::string& script, const std::string& compiler,
                        std::string* error) {
    std::string bytes;
    if (!read_script(script, &bytes, error)) return false;
    const std::string extension = extension_of(script);
    const bool exec_named = extension == ".RDY" || extension == ".$$$";
    if (exec_named || (extension != ".AP" && looks_like_exec_file(bytes))) {
        if (!looks_like_exec_file(bytes)) {
            *error = script + ": not an execution file";
            return false;
        }
        // The drive's own AUTO.$$$ runs as it stands, from where it stopped.
        std::string own = platform::dos_host_path(zemlar2::kExecFileName);
        struct stat a {
        }, b{};
        if (!own.empty() && stat(own.c_str(), &a) == 0 && stat(script.c_str(), &b) == 0 &&
            a.st_dev == b.st_dev && a.st_ino == b.st_ino)
            return true;
        return write_exec_file(bytes, error) && write_source_map(map_beside(script), error);
    }
    if (bytes.find('\0') != std::string::npos) {
        *error = script + ": not a script (neither text nor an execution file)";
        return false;
    }
    return compile_source(script, bytes, compiler, error);
}

}  // namespace launcher
