// Who holds a serial device: the UUCP-style lock file (LCK..name holding the
// owner's PID in ASCII) that we take as the other serial tools do, and, when
// a device is refused, the process that holds it, named as /proc names it.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/lines.h"

namespace platform::detail {

namespace {

std::string lock_dir = "/var/lock";

// PID in a lock file, 0 when it holds none, -1 when there is no such file.
long lock_owner(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[32] = {};
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return 0;
    return strtol(text, nullptr, 10);
}

bool process_alive(long pid) {
    return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Creates the lock file with our PID; false with errno when it cannot.
bool create_lock(const std::string& path, std::string* error) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    char text[16];
    int len = snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
    bool ok = write(fd, text, static_cast<size_t>(len)) == len;
    close(fd);
    if (!ok) {
        unlink(path.c_str());
        *error = "cannot write the lock file " + path;
        errno = EIO;
    }
    return ok;
}

}  // namespace

std::string tty_lock_name(const std::string& device) {
    // Named as the other serial tools name it, so that each sees the others'
    // lock: the path below /dev with its slashes made underscores.
    std::string name;
    if (device.compare(0, 5, "/dev/") == 0 && device.size() > 5) {
        name = device.substr(5);
        for (char& c : name)
            if (c == '/') c = '_';
    } else {
        size_t slash = device.find_last_of('/');
        name = slash == std::string::npos ? device : device.substr(slash + 1);
    }
    return "LCK.." + name;
}

std::string tty_process_text(long pid) {
    std::string text = "pid " + std::to_string(pid);
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (std::getline(comm, name) && !name.empty()) text += " (" + name + ")";
    return text;
}

bool tty_take_lock(HostLine* line, const std::string& device, std::string* error) {
    std::string path = lock_dir + "/" + tty_lock_name(device);
    for (int attempt = 0; attempt < 2; ++attempt) {
        error->clear();
        if (create_lock(path, error)) {
            line->lock_path = path;
            return true;
        }
        if (!error->empty()) return false;
        // No lock folder we may use: go on without a lock.
        if (errno == ENOENT || errno == EACCES || errno == EROFS || errno == EPERM) return true;
        if (errno != EEXIST) {
            *error = "cannot create the lock file " + path + ": " + strerror(errno);
            return false;
        }
        long pid = lock_owner(path);
        if (process_alive(pid)) {
            *error = "locked by " + tty_process_text(pid);
            return false;
        }
        // The owner is dead (or the file names none): a stale lock.
        unlink(path.c_str());
    }
    *error = "cannot take the lock file " + path;
    return false;
}

bool tty_keep_lock(HostLine* line, std::string* error) {
    if (line->lock_path.empty() || lock_owner(line->lock_path) == getpid()) return true;
    // Removed meanwhile (a tidied lock folder), or taken by another.
    std::string path = line->lock_path;
    line->lock_path.clear();
    if (tty_take_lock(line, line->device, error)) return true;
    // Ours to take again at the next try, once the other has let go.
    line->lock_path = path;
    return false;
}

void tty_remove_lock(HostLine* line) {
    if (!line->lock_path.empty() && lock_owner(line->lock_path) == getpid())
        unlink(line->lock_path.c_str());
    line->lock_path.clear();
}

long tty_flock_holder(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return 0;
    // "1: FLOCK  ADVISORY  WRITE 2557 00:1e:3 0 EOF": the holder's pid, then
    // the file as the major and minor of its file system (hex) and its inode.
    char file[64];
    snprintf(file, sizeof file, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
             static_cast<unsigned long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string entry;
    while (std::getline(locks, entry)) {
        std::istringstream fields(entry);
        std::string number, kind, mode, access, pid, where;
        // A lock that waits for another ("1: -> FLOCK ...") holds nothing.
        if (!(fields >> number >> kind) || kind != "FLOCK" ||
            !(fields >> mode >> access >> pid >> where))
            continue;
        if (where == file) return strtol(pid.c_str(), nullptr, 10);
    }
    return 0;
}

long tty_open_holder(const std::string& device) {
    struct stat wanted {};
    if (stat(device.c_str(), &wanted) != 0 || !S_ISCHR(wanted.st_mode)) return 0;
    DIR* processes = opendir("/proc");
    if (!processes) return 0;
    long found = 0;
    // The processes we may look into (our user's, or all for root).
    while (dirent* process = readdir(processes)) {
        long pid = strtol(process->d_name, nullptr, 10);
        if (pid <= 0 || pid == getpid()) continue;
        std::string fds = std::string("/proc/") + process->d_name + "/fd";
        DIR* open_files = opendir(fds.c_str());
        if (!open_files) continue;
        while (dirent* f = readdir(open_files)) {
            struct stat st {};
            if (f->d_name[0] == '.' || stat((fds + "/" + f->d_name).c_str(), &st) != 0) continue;
            if (S_ISCHR(st.st_mode) && st.st_rdev == wanted.st_rdev) {
                found = pid;
                break;
            }
        }
        closedir(open_files);
        if (found) break;
    }
    closedir(processes);
    return found;
}

const std::string& tty_lock_dir() {
    return lock_dir;
}
void tty_set_lock_dir(const std::string& folder) {
    lock_dir = folder;
}

}  // namespace platform::detail
