#include "zemlar2/autopilot/script_files.h"

#include <cstring>
#include <string>

#include "platform/dos.h"
#include "zemlar2/autopilot/autopilot.h"
#include "zemlar2/autopilot/file_events.h"
#include "zemlar2/disks/file_names.h"
#include "zemlar2/screen/status_line.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/save_file.h"
#include "zemlar2/terminal/send_file.h"

namespace zemlar2 {

namespace {

// The kept name is what a restart reopens: a name it cannot hold whole
// would reopen another file.
bool name_fits(const char* name) {
    return std::strlen(name) < kFileNameBytes;
}

uint16_t open_send(const char* name, uint16_t block) {
    DosName file;
    if (!name_fits(name) || !read_dos_name(name, NameKind::file, &file)) return 0;
    platform::DosResult opened = platform::dos_open(file.text, platform::OpenMode::read_write);
    if (!opened.ok()) {
        send_close();
        return 0;
    }
    send_take_file(opened.value, name);
    settings().send_block_transfer = block != 0;
    return 1;
}

uint16_t create_save(const char* name, uint16_t block) {
    SessionImage& s = session();
    // What is captured never becomes a file the system runs or restores by
    // itself: refused before anything is created or truncated.
    DosName file;
    if (!name_fits(name) || !may_receive_into(name, &file)) return 0;
    platform::DosResult created = platform::dos_create(file.text);
    if (!created.ok()) {
        (void)save_close();
        return 0;
    }
    s.save_file_handle = created.value;
    std::strcpy(s.save_file_name, name);
    s.save_fill = s.save_buffer_start;
    (void)save_flush();
    settings().save_block_transfer = block != 0;
    return 1;
}

// Whether name leads to the file that fixed names in the current directory.
bool is_the_file(const char* name, const char* fixed) {
    std::string path = platform::dos_host_path(name);
    return !path.empty() && path == platform::dos_host_path(fixed);
}

}  // namespace

uint16_t script_open_send_file(const char* name, uint16_t block) {
    send_close();
    const uint16_t result = name[0] == 0 ? 1 : open_send(name, block);
    // The legend shows whether a send file is open, also after a close.
    build_key_legend();
    return result;
}

uint16_t script_open_save_file(const char* name, uint16_t block) {
    (void)save_flush();
    (void)save_close();
    const uint16_t result = name[0] == 0 ? 1 : create_save(name, block);
    if (result && name[0] != 0) event_capture_opened(name);
    build_key_legend();
    return result;
}

uint16_t script_erase_file(const char* name) {
    // ZEMLAR.BAT is the batch file that is running this program, and
    // AUTO.$$$ the script that is running now; a name that is no file name
    // is refused as they are.
    DosName file;
    if (!read_dos_name(name, NameKind::file, &file)) return 0;
    if (is_the_file(file.text, kBatchFileName) || is_the_file(file.text, kExecFileName)) return 0;
    (void)platform::dos_delete(file.text);
    return 1;
}

}  // namespace zemlar2
