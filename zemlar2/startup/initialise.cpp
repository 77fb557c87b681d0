// Start-up: the fresh start from the stored setups, or the restart that
// continues the state a hand-over froze into ZEMLAR.SAV.
#include <cstring>

#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/process.h"
#include "zemlar2/autopilot/output_file.h"
#include "zemlar2/disks/file_names.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/keyboard.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/setup/setup_menu.h"
#include "zemlar2/startup/batch_file.h"
#include "zemlar2/startup/kept_input.h"
#include "zemlar2/startup/program.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/save_file.h"

namespace zemlar2 {

namespace {

// Reads ZEMLAR.SAV over the zeroed state; its handle, left open at what
// follows the image, when a whole image was read, else 0. The file is
// consumed either way (see forget_session_file): a short one is no session
// to continue.
uint16_t read_session_file() {
    platform::DosResult opened =
        platform::dos_open(kSessionFileName, platform::OpenMode::read_write);
    if (!opened.ok()) return 0;
    uint8_t image[sizeof(SessionImage)];
    platform::DosResult read = platform::dos_read(opened.value, image, sizeof image);
    if (!read.ok() || read.value != sizeof image) {
        (void)platform::dos_close(opened.value);
        (void)platform::dos_delete(kSessionFileName);
        return 0;
    }
    std::memcpy(&session(), image, sizeof image);
    return opened.value;
}

void forget_session_file(uint16_t handle) {
    (void)platform::dos_close(handle);
    (void)platform::dos_delete(kSessionFileName);
}

// A restored image is trusted for values but not for where its texts end or
// where its fixed buffers lie: those are put right before anything uses them.
void repair_restored_image() {
    SessionImage& s = session();
    s.current_setup_name[kSetupNameBytes - 1] = 0;
    s.save_file_name[kFileNameBytes - 1] = 0;
    s.send_file_name[kFileNameBytes - 1] = 0;
    s.output_file_name[kFileNameBytes - 1] = 0;
    s.key_legend[kKeyLegendBytes - 1] = 0;
    for (auto& line : s.screen_copy) line[kScreenLineBytes - 1] = 0;
    // The hand-over closed every file before the image was taken.
    s.save_file_handle = 0;
    s.send_file_handle = 0;
    s.output_file_handle = 0;
    bind_key_queue();
    // The hand-over gave a run's memory back before the image was taken: no
    // state block is in memory until a run loads one.
    s.exec_header_address = 0;
    // The save buffer was written out before the image was taken.
    s.save_buffer_start = kHeapStart;
    s.save_fill = kHeapStart;
    // The rings are laid out again empty below; until then nothing (a message
    // that waits for ESC while the port is programmed) may drain stale ones.
    lay_out_buffers(0);
    // The send file reopens at its start, so nothing read before is sent again.
    s.send_read_position = segment_address(s.send_read_buffer);
    s.send_read_count = 0;
}

// Opens a kept name as the command that took it read it.
platform::DosResult reopen(const char* name) {
    DosName file;
    if (!read_dos_name(name, NameKind::file, &file)) return {platform::DosError::file_not_found, 0};
    return platform::dos_open(file.text, platform::OpenMode::read_write);
}

void reopen_files() {
    SessionImage& s = session();
    if (s.save_file_name[0]) {
        platform::DosResult opened = reopen(s.save_file_name);
        if (opened.ok()) {
            s.save_file_handle = opened.value;
            if (!platform::dos_seek(opened.value, 0, platform::SeekOrigin::end).ok()) save_close();
        }
    }
    // Capture goes nowhere without its file (deleted or renamed by the
    // submitted command, say): it is off, as whenever the file is closed.
    if (s.save_file_handle == 0) s.capture_on = 0;
    save_flush();
    if (s.send_file_name[0]) {
        platform::DosResult opened = reopen(s.send_file_name);
        if (opened.ok()) s.send_file_handle = opened.value;
    }
    if (s.output_file_name[0]) {
        char name[kFileNameBytes];
        std::strcpy(name, s.output_file_name);
        open_output_file(name);
        // A file that does not reopen keeps its name recorded.
        if (s.output_file_handle == 0) std::strcpy(s.output_file_name, name);
    }
}

int restart(int argc, const char* const* argv, uint16_t session_file) {
    SessionImage& s = session();
    repair_restored_image();
    platform::interrupts_enable(false);
    port_program();
    lay_out_buffers(0);
    // What the remote sent before the hand-over comes first, then what
    // waited in the line meanwhile.
    read_kept_input(session_file);
    forget_session_file(session_file);
    port_attach_interrupt();
    ring_reset(s.key_queue);
    // A remote held when the image was taken is still held.
    if (s.hold_reasons != 0 && (s.xoff_sent || s.handshake_dropped))
        platform::port_hold_remote(s.port_base, true);
    platform::interrupts_enable(true);
    reopen_files();
    if (argc >= 2 && std::strcmp(argv[1], "AUTO") == 0) {
        ring_put(s.key_queue, kKeyAuto);
        return -1;
    }
    return 0;
}

int fresh_start() {
    SessionImage& s = session();
    std::memset(s.screen_copy, 0, sizeof s.screen_copy);
    s.cursor_row = 0;
    s.cursor_column = 0;
    s.resume_row = 0;
    s.resume_column = 0;
    s.screen_top = 0;
    clear_screen();
    bind_key_queue();
    s.save_buffer_start = kHeapStart;
    s.save_fill = kHeapStart;
    s.receive_overflows = 0;
    s.receive_errors = 0;
    s.waiting_line_end = 0;
    s.remote_xoff = 0;
    s.xoff_sent = 0;
    s.handshake_dropped = 0;
    s.hold_reasons = 0;
    s.save_file_handle = 0;
    s.save_file_name[0] = 0;
    s.capture_on = 0;
    s.store_warning = 0;
    s.send_file_handle = 0;
    s.send_file_name[0] = 0;
    s.sending = 0;
    s.output_file_handle = 0;
    s.exec_header_address = 0;
    s.run_state = 0;
    s.printer_column = 0;
    s.printer_tab_spaces = 0;
    s.print_on = 0;
    ring_reset(s.key_queue);
    s.clock_state = 0;
    s.connect_seconds = 0;
    return setup_menu(1);
}

}  // namespace

int initialise_program(int argc, const char* const* argv) {
    SessionImage& s = session();
    reset_console();
    port_save_machine_state();
    // A stop from outside now ends the program as Quit does.
    platform::set_vector(platform::kBreakVector, platform::code_address(break_routine));
    s.default_drive = static_cast<uint8_t>(platform::dos_get_default_drive() + 1);
    s.save_memory_top = kMemoryTop;
    rewrite_batch_file();
    if (uint16_t session_file = read_session_file()) return restart(argc, argv, session_file);
    return fresh_start();
}

}  // namespace zemlar2
