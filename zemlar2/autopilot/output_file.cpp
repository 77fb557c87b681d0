#include "zemlar2/autopilot/output_file.h"

#include <cstring>

#include "platform/dos.h"
#include "zemlar2/disks/file_names.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/state/data_segment.h"

namespace zemlar2 {

int open_output_file(const char* name) {
    SessionImage& s = session();
    // A script that closes its file learns whether the end mark went on it.
    bool closed = close_output_file();
    if (name[0] == 0) return closed ? 1 : 0;
    // The kept name holds 17 characters; a longer one is refused. What a
    // script writes may come from the remote: never into the system's files.
    DosName file;
    if (std::strlen(name) >= kFileNameBytes || !may_receive_into(name, &file)) return 0;
    uint16_t handle = 0;
    platform::DosResult opened = platform::dos_open(file.text, platform::OpenMode::read_write);
    if (opened.ok()) {
        handle = opened.value;
        platform::DosSeekResult end = platform::dos_seek(handle, 0, platform::SeekOrigin::end);
        if (end.ok() && end.position > 0) {
            uint8_t last = 0;
            (void)platform::dos_seek(handle, -1, platform::SeekOrigin::end);
            platform::DosResult read = platform::dos_read(handle, &last, 1);
            // A final ^Z is overwritten by what comes next.
            int32_t back = read.ok() && read.value == 1 && last == 0x1A ? -1 : 0;
            (void)platform::dos_seek(handle, back, platform::SeekOrigin::end);
        }
    } else {
        platform::DosResult created = platform::dos_create(file.text);
        if (!created.ok()) return 0;
        handle = created.value;
    }
    s.output_file_handle = handle;
    std::strcpy(s.output_file_name, name);
    statics().autopilot.output_line_cut = 0;
    return 1;
}

bool close_output_file() {
    SessionImage& s = session();
    if (s.output_file_handle == 0) return true;
    const uint8_t eof = 0x1A;
    platform::DosResult written = platform::dos_write(s.output_file_handle, &eof, 1);
    (void)platform::dos_close(s.output_file_handle);
    s.output_file_handle = 0;
    s.output_file_name[0] = 0;
    return written.ok() && written.value == 1;
}

int write_output_text(const char* text, int line_end) {
    SessionImage& s = session();
    if (s.output_file_handle == 0) return 0;
    uint8_t& cut = statics().autopilot.output_line_cut;
    // No wait for the line to fall quiet: a write on this machine takes no
    // time, and what arrives meanwhile goes into remote_input as ever.
    hold_remote(kHoldDiskWrite, 0);
    uint16_t written = 0;
    auto put = [&](const char* bytes, uint16_t length) {
        platform::DosResult r = platform::dos_write(s.output_file_handle, bytes, length);
        if (r.ok()) written = static_cast<uint16_t>(written + r.value);
        return r.ok() && r.value == length;
    };
    // A text that a full disk cut short ends its line there: what is written
    // next, once there is room, starts on a line of its own.
    bool ok = !cut || put("\r\n", 2);
    if (ok) {
        cut = 0;
        written = 0;
    }
    ok = ok && put(text, static_cast<uint16_t>(std::strlen(text)));
    if (ok && line_end) ok = put("\r\n", 2);
    // When nothing of the text reached the file, it ends as it did before.
    if (!ok && written > 0) cut = 1;
    release_remote(kHoldDiskWrite);
    return ok ? 1 : 0;
}

}  // namespace zemlar2
