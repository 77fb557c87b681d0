// Drives and the handle file calls (3Ch-42h), with the capacity of a drive.
//
// Handles 0-4 are DOS's standard devices. Here the console and the printer
// have their own calls, so those handles are not files: every call on them
// answers invalid_handle. Files get handles 5-19 (DOS's default FILES=20).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/dos_names.h"
#include "platform/faults.h"

namespace platform {

namespace {

// Handles index the files table directly, so a handle is valid from 5 up to 19 and the first five
// slots stay unused.
constexpr uint16_t kFirstFileHandle = 5;
constexpr uint16_t kHandleCount = 20;
// Capacity and used space are reckoned in whole units of this size, so a one-byte file costs 1024
// bytes of its drive.
constexpr uint64_t kClusterBytes = 1024;
// Folders deeper than this are not counted for a drive's used space.
constexpr int kMaxCountDepth = 16;

// One entry per drive letter, indexed 0 for A: to 25 for Z:. A capacity of 0 means the drive sets
// no size limit, not that it is full.
struct Drive {
    std::string root;  // real path, empty = not mapped
    uint64_t capacity = 0;
};

// A slot of the handle table. An fd of -1 marks it free, and assigning a fresh OpenFile{} is how a
// slot is released. The mode is kept because dos_read and dos_write check it themselves; the drive
// tells size_limit whose capacity applies.
struct OpenFile {
    int fd = -1;
    OpenMode mode = OpenMode::read;
    uint8_t drive = 0;
};

Drive drives[26];
OpenFile files[kHandleCount];
uint8_t default_drive = 0;

// Absolute path with links resolved, or an empty string when realpath() fails, for instance on a
// missing folder. Callers take empty as "no such folder".
std::string real_path_of(const std::string& path) {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return {};
    return buffer;
}

// The folder A: stands for when nothing is mapped there: where we started.
const std::string& starting_folder() {
    // Resolved once, on the first call, and kept, so a later change of the working directory does
    // not move A:.
    static const std::string folder = real_path_of(".");
    return folder;
}

// Rounds up: 0 bytes take 0 clusters, 1 and 1024 take 1, and 1025 takes 2.
uint64_t clusters(uint64_t bytes) {
    return (bytes + kClusterBytes - 1) / kClusterBytes;
}

// Bytes taken by the files below a folder, each rounded up to whole clusters.
// Links are not followed: what they point at lives elsewhere on the disk.
uint64_t used_bytes(int dir_fd, int depth) {
    // Takes over dir_fd. Once fdopendir() succeeds the stream owns it and closedir() closes it; on
    // failure it must be closed here, so the caller never closes it.
    DIR* dir = fdopendir(dir_fd);
    if (!dir) {
        close(dir_fd);
        return 0;
    }
    uint64_t total = 0;
    while (dirent* d = readdir(dir)) {
        // Without this the walk would enter the same folder again and climb to the parent.
        if (std::string_view(d->d_name) == "." || std::string_view(d->d_name) == "..") continue;
        struct stat st {};
        // Looked up relative to the open folder, so no path has to be built. An entry that cannot
        // be examined adds nothing to the total.
        if (fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            total += clusters(static_cast<uint64_t>(st.st_size)) * kClusterBytes;
        } else if (S_ISDIR(st.st_mode) && depth < kMaxCountDepth) {
            // O_NOFOLLOW keeps the walk out of a link put in the folder's place after the
            // fstatat() above. The recursive call owns sub and closes it.
            int sub =
                openat(dirfd(dir), d->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) total += used_bytes(sub, depth + 1);
        }
    }
    closedir(dir);
    return total;
}

// Gate for the calls that take a handle: null for 0-4, for 20 and above, and for a free slot,
// which they report as invalid_handle.
OpenFile* file_of(uint16_t handle) {
    if (handle < kFirstFileHandle || handle >= kHandleCount) return nullptr;
    OpenFile* f = &files[handle];
    return f->fd >= 0 ? f : nullptr;
}

// Takes ownership of fd. The lowest free slot from 5 up is used, so a closed handle number is the
// first to come back; with all 15 taken, fd is closed so that it does not leak.
DosResult take_handle(int fd, OpenMode mode, uint8_t drive) {
    for (uint16_t h = kFirstFileHandle; h < kHandleCount; ++h) {
        if (files[h].fd < 0) {
            files[h] = OpenFile{fd, mode, drive};
            return {DosError::none, h};
        }
    }
    close(fd);
    return {DosError::too_many_open_files, 0};
}

// Must be given errno before another host call can change it. What has no case of its own, such as
// EEXIST or ELOOP, becomes access_denied.
DosError error_of_errno(int e) {
    switch (e) {
        case ENOENT:
            return DosError::file_not_found;
        case ENOTDIR:
            return DosError::path_not_found;
        default:
            return DosError::access_denied;
    }
}

int host_flags(OpenMode mode) {
    switch (mode) {
        case OpenMode::read:
            return O_RDONLY;
        case OpenMode::write:
            return O_WRONLY;
        case OpenMode::read_write:
            return O_RDWR;
    }
    // Reached only by a value outside the enumeration; dos_open refuses those before calling.
    return O_RDONLY;
}

// Largest size the file may grow to on its drive, or UINT64_MAX without a limit.
uint64_t size_limit(const OpenFile& f, uint64_t current_size) {
    const Drive& d = drives[f.drive];
    if (d.capacity == 0) return UINT64_MAX;
    // Opened just for the count; used_bytes closes it. The whole tree is walked again on each
    // call, so the answer also reflects changes made by other programs.
    int root_fd = open(d.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    uint64_t used = root_fd >= 0 ? used_bytes(root_fd, 0) : 0;
    // The comparison guards the unsigned subtraction when the folder already holds more than the
    // capacity.
    uint64_t free_clusters = used < d.capacity ? (d.capacity - used) / kClusterBytes : 0;
    // The file's own clusters are part of used, so they are added back. With capacity 10240, used
    // 6144 and a file of 1500 bytes: 2 own clusters plus 4 free ones give a limit of 6144.
    return (clusters(current_size) + free_clusters) * kClusterBytes;
}

}  // namespace

namespace detail {

// The range check lets callers pass an unchecked byte, as dos_set_default_drive does.
std::string dos_drive_root(uint8_t drive) {
    if (drive >= 26) return {};
    if (drive == 0 && drives[0].root.empty()) return starting_folder();
    return drives[drive].root;
}

uint8_t dos_current_drive() {
    return default_drive;
}

}  // namespace detail

// Only a letter and an existing folder are accepted; otherwise the table is left as it was. Open
// files remember the drive's number, not its folder, so after a remap their size limit is worked
// out from the new entry.
bool dos_map_drive(char letter, const std::string& host_folder, uint64_t capacity_bytes) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return false;
    std::string root = real_path_of(host_folder);
    struct stat st {};
    if (root.empty() || stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    drives[letter - 'A'] = Drive{root, capacity_bytes};
    return true;
}

void dos_reset() {
    dos_close_all_handles();
    for (Drive& d : drives) d = Drive{};
    default_drive = 0;
}

// Also puts each slot back to its defaults, so the table is ready for new files straight away.
void dos_close_all_handles() {
    for (OpenFile& f : files) {
        if (f.fd >= 0) close(f.fd);
        f = OpenFile{};
    }
}

// Counts drives from 1 = A, unlike the 0 = A used inside; 0 gives an empty string. 3 becomes index
// 2, which is C:.
std::string dos_drive_folder(uint8_t drive) {
    if (drive == 0) return {};
    return detail::dos_drive_root(static_cast<uint8_t>(drive - 1));
}

// Empty both for a name that does not resolve and for one that resolves but has no file yet.
std::string dos_host_path(const char* name) {
    detail::DosResolved r = detail::dos_resolve(name);
    return r.ok() && r.exists ? r.real_path : std::string{};
}

namespace {

constexpr const char kDriveVariable[] = "ZEMLAR_DRIVE_";
constexpr const char kDefaultDriveVariable[] = "ZEMLAR_DEFAULT_DRIVE";

// "SIZE:FOLDER" into its parts; false when it is not of that form.
bool split_drive_value(const char* value, uint64_t* capacity, std::string* folder) {
    const char* p = value;
    uint64_t size = 0;
    // At least one digit is required, so ":/folder" is refused.
    if (*p < '0' || *p > '9') return false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Checked before multiplying, so that ten times the size plus a digit of 9 still fits in
        // 64 bits.
        if (size > (UINT64_MAX - 9) / 10) return false;
        size = size * 10 + static_cast<uint64_t>(*p - '0');
    }
    // Only the first colon splits the text, so the folder may contain colons itself. The outputs
    // are set only after this last check, so a refused value leaves them alone.
    if (*p != ':' || p[1] == 0) return false;
    *capacity = size;
    *folder = p + 1;
    return true;
}

}  // namespace

// Writes the drive table in the form dos_map_drives_from_environment reads back. A drive C: of 1
// MiB on /srv/c gives ZEMLAR_DRIVE_C=1048576:/srv/c.
std::vector<std::string> dos_drive_environment() {
    std::vector<std::string> variables;
    for (uint8_t d = 0; d < 26; ++d) {
        // Asked through dos_drive_root, so an unmapped A: is passed on as the starting folder,
        // with capacity 0.
        std::string root = detail::dos_drive_root(d);
        if (root.empty()) continue;
        variables.push_back(std::string(kDriveVariable) + static_cast<char>('A' + d) + "=" +
                            std::to_string(drives[d].capacity) + ":" + root);
    }
    variables.push_back(std::string(kDefaultDriveVariable) + "=" +
                        static_cast<char>('A' + default_drive));
    return variables;
}

// Names every variable the drive table can use, mapped or not: the default drive's and one for
// each of the 26 letters.
std::vector<std::string> dos_drive_variable_names() {
    std::vector<std::string> names{kDefaultDriveVariable};
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        names.push_back(kDriveVariable + std::string(1, letter));
    return names;
}

bool dos_map_drives_from_environment() {
    const char* wanted = std::getenv(kDefaultDriveVariable);
    // Exactly one upper-case letter is accepted; "C:" and "c" are both refused.
    if (!wanted || wanted[0] < 'A' || wanted[0] > 'Z' || wanted[1] != 0) return false;
    const auto default_index = static_cast<uint8_t>(wanted[0] - 'A');
    // Collected apart from the live table, so that a false return leaves drives and default_drive
    // unchanged.
    Drive mapped[26];
    for (uint8_t d = 0; d < 26; ++d) {
        const char* value =
            std::getenv((kDriveVariable + std::string(1, static_cast<char>('A' + d))).c_str());
        uint64_t capacity = 0;
        std::string folder;
        // A missing or malformed value leaves just that drive unmapped; the others are still read.
        if (!value || !split_drive_value(value, &capacity, &folder)) continue;
        std::string root = real_path_of(folder);
        struct stat st {};
        if (root.empty() || stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        mapped[d] = Drive{root, capacity};
    }
    // The default drive must be among those mapped, as names without a drive letter depend on it.
    if (mapped[default_index].root.empty()) return false;
    for (uint8_t d = 0; d < 26; ++d) drives[d] = mapped[d];
    default_drive = default_index;
    return true;
}

uint8_t dos_get_default_drive() {
    service_point();
    return default_drive;
}

void dos_set_default_drive(uint8_t drive) {
    service_point();
    // A drive with no folder is ignored and the old default stays. A: is accepted even when
    // unmapped if the starting folder could be resolved.
    if (!detail::dos_drive_root(drive).empty()) default_drive = drive;
}

DosResult dos_create(const char* name, uint8_t attribute) {
    service_point();
    if (attribute & (kAttrVolume | kAttrDirectory)) return {DosError::access_denied, 0};
    detail::DosResolved r = detail::dos_resolve(name);
    if (!r.ok()) return {r.error, 0};
    int fd = -1;
    if (r.exists) {
        // DOS refuses to replace read-only and hidden files and folders.
        if (r.entry.attribute & (kAttrDirectory | kAttrReadOnly | kAttrHidden | kAttrSystem))
            return {DosError::access_denied, 0};
        // No O_CREAT here: if the file vanished after dos_resolve, the open fails instead of
        // making a new one. real_path has its links resolved already, so O_NOFOLLOW only stops a
        // link that appeared since.
        fd = open(r.real_path.c_str(), O_RDWR | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    } else {
        // The mode governs later opens only. The descriptor made here can still write, so a
        // program can fill the read-only file it just created.
        mode_t mode = (attribute & kAttrReadOnly) ? 0444 : 0666;
        // O_EXCL makes the call fail with access_denied if something took the name after
        // dos_resolve found it free.
        fd = open(r.real_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    }
    if (fd < 0) return {error_of_errno(errno), 0};
    return take_handle(fd, OpenMode::read_write, r.drive);
}

DosResult dos_open(const char* name, OpenMode mode) {
    service_point();
    // A program can supply any number as the mode, so it is range-checked before host_flags
    // switches on it.
    if (static_cast<uint8_t>(mode) > static_cast<uint8_t>(OpenMode::read_write))
        return {DosError::invalid_access, 0};
    detail::DosResolved r = detail::dos_resolve(name);
    if (!r.ok()) return {r.error, 0};
    if (!r.exists) return {DosError::file_not_found, 0};
    if (r.entry.attribute & kAttrDirectory) return {DosError::access_denied, 0};
    // Checked here as well as by the host, which lets root write anything.
    if ((r.entry.attribute & kAttrReadOnly) && mode != OpenMode::read)
        return {DosError::access_denied, 0};
    int fd = open(r.real_path.c_str(), host_flags(mode) | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {error_of_errno(errno), 0};
    return take_handle(fd, mode, r.drive);
}

DosResult dos_close(uint16_t handle) {
    service_point();
    OpenFile* f = file_of(handle);
    if (!f) return {DosError::invalid_handle, 0};
    close(f->fd);
    *f = OpenFile{};
    return {DosError::none, 0};
}

DosResult dos_read(uint16_t handle, void* buffer, uint16_t count) {
    service_point();
    OpenFile* f = file_of(handle);
    if (!f) return {DosError::invalid_handle, 0};
    if (f->mode == OpenMode::write) return {DosError::access_denied, 0};
    // Placed after the handle and mode checks, so refused reads do not advance the fault counter.
    if (detail::faults_watching && detail::fault_read_fails(count))
        return {DosError::access_denied, 0};
    auto* out = static_cast<uint8_t*>(buffer);
    uint16_t done = 0;
    // A host read may return less than asked, so it is repeated until count is met or the file
    // ends. At the end of the file the result is success with 0 bytes.
    while (done < count) {
        ssize_t n = read(f->fd, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // Bytes already delivered have moved the file position, so they are reported as a success;
        // only a failure before the first byte becomes an error.
        if (n < 0)
            return done ? DosResult{DosError::none, done} : DosResult{DosError::access_denied, 0};
        if (n == 0) break;
        done = static_cast<uint16_t>(done + n);
    }
    return {DosError::none, done};
}

DosResult dos_write(uint16_t handle, const void* buffer, uint16_t count) {
    service_point();
    OpenFile* f = file_of(handle);
    if (!f) return {DosError::invalid_handle, 0};
    if (f->mode == OpenMode::read) return {DosError::access_denied, 0};
    off_t position = lseek(f->fd, 0, SEEK_CUR);
    struct stat st {};
    if (position < 0 || fstat(f->fd, &st) != 0) return {DosError::access_denied, 0};
    // Worked out from the size as it is now, before anything is written.
    uint64_t limit = size_limit(*f, static_cast<uint64_t>(st.st_size));
    uint64_t pos = static_cast<uint64_t>(position);
    if (count == 0) {
        // DOS: a write of nothing sets the end of the file here (either way).
        if (pos > limit) pos = limit;
        if (ftruncate(f->fd, static_cast<off_t>(pos)) != 0) return {DosError::access_denied, 0};
        return {DosError::none, 0};
    }
    // A full disk takes what fits and reports the smaller count.
    uint64_t room = limit > pos ? limit - pos : 0;
    // With limit 6144, position 6000 and count 500, room is 144 and 144 bytes are written. A
    // position at or past the limit gives 0, still without an error.
    uint16_t allowed = room < count ? static_cast<uint16_t>(room) : count;
    // The hook gets the full count and can only lower the result. For a 100-byte file at position
    // 90 and count 30, the write that trips the fault gets 10 bytes inside the file plus half of
    // the other 20, so 20.
    if (detail::faults_watching)
        allowed = std::min(allowed, detail::fault_write_room(count, pos, st.st_size));
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint16_t done = 0;
    while (done < allowed) {
        ssize_t n = write(f->fd, in + done, allowed - done);
        if (n < 0 && errno == EINTR) continue;
        // The host's own disk being full is treated like the drive's capacity: a short count, not
        // an error.
        if (n < 0 && errno == ENOSPC) break;
        if (n < 0)
            return done ? DosResult{DosError::none, done} : DosResult{DosError::access_denied, 0};
        done = static_cast<uint16_t>(done + n);
    }
    return {DosError::none, done};
}

DosResult dos_delete(const char* name) {
    service_point();
    detail::DosResolved r = detail::dos_resolve(name);
    if (!r.ok()) return {r.error, 0};
    if (!r.exists) return {DosError::file_not_found, 0};
    if (r.entry.attribute & kAttrDirectory) return {DosError::access_denied, 0};
    // DOS's delete does not find hidden files and refuses read-only ones.
    if (r.entry.attribute & (kAttrHidden | kAttrSystem)) return {DosError::file_not_found, 0};
    if (r.entry.attribute & kAttrReadOnly) return {DosError::access_denied, 0};
    // The entry itself goes: for a link that is the link, not what it points at.
    if (unlink(r.entry_path.c_str()) != 0) return {error_of_errno(errno), 0};
    return {DosError::none, 0};
}

DosResult dos_rename(const char* from, const char* to) {
    service_point();
    detail::DosResolved source = detail::dos_resolve(from);
    if (!source.ok()) return {source.error, 0};
    if (!source.exists) return {DosError::file_not_found, 0};
    // Read-only is not in this mask, so a read-only file can be renamed.
    if (source.entry.attribute & (kAttrDirectory | kAttrHidden | kAttrSystem))
        return {DosError::file_not_found, 0};
    detail::DosResolved target = detail::dos_resolve(to);
    if (!target.ok()) return {target.error, 0};
    // Compared by drive number, so two letters mapped to the same folder still count as different
    // devices.
    if (target.drive != source.drive) return {DosError::not_same_device, 0};
    if (target.exists &&
        (target.entry.attribute & (kAttrDirectory | kAttrReadOnly | kAttrHidden | kAttrSystem)))
        return {DosError::access_denied, 0};
    // Entries move, not what links point at.
    const std::string& destination = target.exists ? target.entry_path : target.real_path;
    if (rename(source.entry_path.c_str(), destination.c_str()) != 0)
        return {error_of_errno(errno), 0};
    return {DosError::none, 0};
}

// Works out the new position in 64 bits and moves only after the checks, so a refused seek leaves
// the position alone. In a 10-byte file, offset -4 from the end gives 6.
DosSeekResult dos_seek(uint16_t handle, int32_t offset, SeekOrigin origin) {
    service_point();
    OpenFile* f = file_of(handle);
    if (!f) return {DosError::invalid_handle, 0};
    int64_t base = 0;
    switch (origin) {
        case SeekOrigin::start:
            base = 0;
            break;
        case SeekOrigin::current:
            // May be -1 on failure; the base < 0 test below catches it before the sum is used.
            base = lseek(f->fd, 0, SEEK_CUR);
            break;
        case SeekOrigin::end: {
            struct stat st {};
            if (fstat(f->fd, &st) != 0) return {DosError::access_denied, 0};
            base = st.st_size;
            break;
        }
        default:
            return {DosError::invalid_function, 0};
    }
    int64_t target = base + offset;
    // Positions outside 0 to 4 GiB - 1 cannot be told to the program.
    if (base < 0 || target < 0 || target > int64_t{UINT32_MAX})
        return {DosError::invalid_function, 0};
    if (lseek(f->fd, static_cast<off_t>(target), SEEK_SET) < 0) return {DosError::access_denied, 0};
    return {DosError::none, static_cast<uint32_t>(target)};
}

}  // namespace platform
