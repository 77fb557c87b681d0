#include "zemlar2/terminal/save_file.h"

#include "platform/dos.h"
#include "zemlar2/autopilot/autopilot.h"  // up: a run's writes wait for no quiet
#include "zemlar2/screen/ring.h"
#include "zemlar2/screen/status_line.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/display.h"

namespace zemlar2 {

namespace {

constexpr uint16_t kAutoSaveChunk = 4500;
constexpr uint16_t kStoreWarningLeft = 1024;
// How many half-second windows a write waits for the line to fall quiet.
constexpr int kQuietWindows = 6;

}  // namespace

void save_char(uint8_t byte) {
    SessionImage& s = session();
    if (s.save_space_left == 0) {
        bool flushed = save_flush();
        draw_status_line(1);
        // With no file open the flush makes no room: the byte would go past
        // the end of the buffer.
        if (!flushed || s.save_space_left == 0) return;
    }
    segment_byte(s.save_fill) = byte;
    ++s.save_fill;
    --s.save_space_left;
    // Tested for equality, so the warning is raised once per filling, as the room left passes
    // 1024; with auto save on the buffer is written without the user.
    if (s.save_space_left == kStoreWarningLeft && !settings().auto_save) {
        s.store_warning = 1;
        draw_status_line(1);
    }
}

bool save_flush() {
    SessionImage& s = session();
    if (s.save_file_handle == 0) return true;
    uint16_t n = static_cast<uint16_t>(s.save_fill - s.save_buffer_start);
    if (n > 0) {
        // A run's file work (OSA, SET, EXI...) does not wait for quiet: a
        // write on this machine takes no time, and a script that writes often
        // would crawl.
        if (s.leave_terminal == 0 || ring_not_empty(s.remote_input))
            hold_remote(kHoldDiskWrite, autopilot_running() ? 0 : kQuietWindows);
        uint8_t* data = segment_span(s.save_buffer_start, n);
        platform::DosResult written{platform::DosError::invalid_function, 0};
        if (data) written = platform::dos_write(s.save_file_handle, data, n);
        if (!written.ok() || written.value != n) {
            if (!settings().save_block_transfer) {
                char name[kFileNameBytes];
                copy_segment_text(segment_address(s.save_file_name), name, kFileNameBytes - 1);
                screen_printf("\nWARNING -- DISK FULL; closing %s\n", name);
                release_remote(kHoldDiskWrite);
            }
            save_close();
            build_key_legend();
            return false;
        }
        if (s.hold_reasons & kHoldDiskWrite) release_remote(kHoldDiskWrite);
    }
    uint16_t capacity = s.save_capacity;
    // The memory layout keeps room for a whole chunk; never pass the capacity.
    s.save_space_left =
        settings().auto_save && capacity > kAutoSaveChunk ? kAutoSaveChunk : capacity;
    s.save_fill = s.save_buffer_start;
    s.store_warning = 0;
    return true;
}

// Writes no buffered bytes: a caller that wants them kept calls save_flush first. The name is
// emptied too, so a later message needs its own copy.
bool save_close() {
    SessionImage& s = session();
    if (s.save_file_handle == 0) return true;
    bool ok = true;
    if (!settings().image_mode_display && !settings().save_block_transfer) {
        const uint8_t eof = 0x1A;
        platform::DosResult written = platform::dos_write(s.save_file_handle, &eof, 1);
        ok = written.ok() && written.value == 1;
    }
    (void)platform::dos_close(s.save_file_handle);
    s.save_file_handle = 0;
    s.save_file_name[0] = 0;
    s.capture_on = 0;
    return ok;
}

}  // namespace zemlar2
