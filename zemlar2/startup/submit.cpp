// Submit: run a DOS command by ending and being started again by ZEMLAR.BAT,
// with the whole state carried over in ZEMLAR.SAV.
#include "platform/cpu.h"
#include "platform/dos.h"
#include "zemlar2/disks/file_names.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/format.h"
#include "zemlar2/screen/prompts.h"
#include "zemlar2/startup/batch_file.h"
#include "zemlar2/startup/kept_input.h"
#include "zemlar2/startup/program.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/save_file.h"

namespace zemlar2 {

namespace {

constexpr int kCommandLength = 65;
// The longest command line: the Submit Menu's 65 characters, or a script's text.
constexpr int kLineBytes = 200;

// Closes an open file keeping its name, so the restart reopens it.
void close_keeping_name(shared::Le16& handle) {
    if (handle == 0) return;
    (void)platform::dos_close(handle);
    handle = 0;
}

void fail(int resume_autopilot, const char* message) {
    if (!resume_autopilot) show_message(1, "%s", message);
}

}  // namespace

int submit_menu() {
    draw_title_screen("Submit Menu");
    print_at(5, 8, "Enter DOS command line:");
    print_at(15, 8, "Press ESC to exit");
    print_at(7, 8, "%c:", 'A' + session().default_drive - 1);
    char command[kCommandLength + 1];
    input_line(7, 10, kCommandLength, command);
    if (command[0] != 0) submit_command(command, 0);
    return 0;
}

int submit_command(const char* command, int resume_autopilot) {
    if (!prepare_hand_over(command, resume_autopilot)) return 0;
    finish_hand_over();
}

int prepare_hand_over(const char* command, int resume_autopilot) {
    SessionImage& s = session();
    save_flush();
    close_keeping_name(s.save_file_handle);
    close_keeping_name(s.send_file_handle);
    close_keeping_name(s.output_file_handle);

    // What arrives from now on waits in the line (the chip and the host side
    // hold it) for the restarted program; what remote_input holds already
    // goes into ZEMLAR.SAV behind the image. A failure gives the line back.
    platform::interrupts_enable(false);
    platform::DosResult created = platform::dos_create(kSessionFileName);
    bool saved = created.ok();
    if (saved) {
        platform::DosResult written = platform::dos_write(created.value, &s, sizeof(SessionImage));
        saved = written.ok() && written.value == sizeof(SessionImage);
        saved = saved && write_kept_input(created.value);
        saved = platform::dos_close(created.value).ok() && saved;
    }
    if (!saved) {
        (void)platform::dos_delete(kSessionFileName);
        platform::interrupts_enable(true);
        fail(resume_autopilot, "Error while saving program status");
        return 0;
    }

    platform::DosResult batch = platform::dos_open(kBatchFileName, platform::OpenMode::read_write);
    if (!batch.ok()) {
        (void)platform::dos_delete(kSessionFileName);
        platform::interrupts_enable(true);
        fail(resume_autopilot, "ZEMLAR.BAT not on default drive");
        return 0;
    }
    (void)platform::dos_close(batch.value);
    // The four lines as one new file: a failed write leaves the old one whole.
    // Room for the other lines beside the longest command %s gives.
    char lines[kLineBytes + 40];
    size_t length =
        format_into(lines, sizeof lines, "%s%s\r\n%c:\r\nZEMLAR%s\r\n", kBatchFirstLine, command,
                    'A' + s.default_drive - 1, resume_autopilot ? " AUTO" : "");
    if (!replace_batch_file(lines, static_cast<uint16_t>(length))) {
        // Gone before the message waits for a key, where a break may end us.
        (void)platform::dos_delete(kSessionFileName);
        platform::interrupts_enable(true);
        fail(resume_autopilot, "Could not create batch file on A:");
        return 0;
    }
    return 1;
}

void finish_hand_over() {
    quit_program(1);
}

}  // namespace zemlar2
