/*
 * Runs the two option forms and, when the file name item is chosen, replaces the save or send file
 * in the session. The form items point at the live settings, but the name is edited in a local
 * copy, so it takes effect only once the old file is closed and the new one opened. Both menus
 * loop until edit_form returns zero or less, and that value goes back to the caller.
 */
#include "zemlar2/terminal/set_menus.h"

#include <cstring>

#include "platform/dos.h"
#include "zemlar2/disks/file_names.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/form.h"
#include "zemlar2/screen/prompts.h"
#include "zemlar2/screen/text.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/save_file.h"
#include "zemlar2/terminal/send_file.h"

namespace zemlar2 {

namespace {

constexpr int kNameBytes = 20;
constexpr uint16_t kNameLength = kFileNameBytes - 1;  // 17
constexpr const char kCannotCreate[] = "Cannot create file (directory full?)";

// Cuts the name to 17 characters and adds the terminator, so the destination needs room for at
// least 18 bytes.
void copy_name(char* out, const char* name) {
    size_t n = strnlen(name, kNameLength);
    std::memcpy(out, name, n);
    out[n] = 0;
}

// Closes the open save file after asking; false when the user says No.
bool close_save_file() {
    SessionImage& s = session();
    if (s.save_file_handle == 0) return true;
    char old[kNameBytes];
    // The name is copied out first so that the messages can still show it, whatever closing does
    // to the session's copy.
    copy_name(old, s.save_file_name);
    if (!ask_yes_no_at(20, 7, "Should %s be closed?", old)) return false;
    // An error in closing is reported but still counts as closed, so the menu goes on to the new
    // name.
    if (!save_close()) show_message(1, "Error while closing %s.", old);
    return true;
}

// Needs the previous save file already closed, since the handle is overwritten here. The session
// changes only after the create succeeds, so a refused name, a No to overwriting or a failed
// create leaves it as it was.
void open_new_save_file(const char* name) {
    SessionImage& s = session();
    // What is captured must never become a file the system runs or restores
    // by itself: such a name fails as a create would, before anything is
    // asked, deleted or truncated.
    DosName file;
    if (!may_receive_into(name, &file)) {
        show_message(1, kCannotCreate);
        return;
    }
    // This open only finds out whether the file exists; its handle is closed again before the user
    // is asked.
    platform::DosResult existing = platform::dos_open(file.text, platform::OpenMode::write);
    if (existing.ok()) {
        (void)platform::dos_close(existing.value);
        if (!ask_yes_no_at(20, 7, "A file named %s already exits, overwrite it?", name)) return;
        (void)platform::dos_delete(file.text);
    }
    platform::DosResult created = platform::dos_create(file.text);
    if (!created.ok()) {
        show_message(1, kCannotCreate);
        return;
    }
    s.save_file_handle = created.value;
    copy_name(s.save_file_name, name);
    // The buffer starts empty, so bytes held from an earlier capture do not go into the new file.
    s.save_fill = s.save_buffer_start;
    s.receive_overflows = 0;
    s.receive_errors = 0;
    save_flush();
}

}  // namespace

int set_save_menu() {
    SessionImage& s = session();
    Settings& st = settings();
    char name[kNameBytes];
    const FormItem items[] = {
        {"Save file name", kFormText, name, 0, kNameLength},
        {"Block transfer enabled", kFormYesNo, &st.save_block_transfer, 0, 0},
        {"Auto save enabled", kFormYesNo, &st.auto_save, 0, 0},
        {"Append LF to CR on input", kFormYesNo, &st.append_lf, 0, 0},
        {"Use XOFF/XON to control remote", kFormYesNo, &st.save_xoff_xon, 0, 0},
        {"  XOFF character (outgoing)", kFormHexByte, &st.xoff_out_char, 0, 255},
        {"  XON character (outgoing)", kFormHexByte, &st.xon_out_char, 0, 255},
        {"Use line-end / line-acknowledge", kFormYesNo, &st.line_ack, 0, 0},
        {"  Received line-ending character", kFormHexByte, &st.line_end_char, 0, 255},
        {"  Transmitted line-acknowledge character", kFormHexByte, &st.line_ack_char, 0, 255},
    };
    draw_title_screen("Set Save Menu");
    int r = 0;
    do {
        // The field is refilled on each pass, so a name that was refused or failed gives way to
        // the one the session holds.
        copy_name(name, s.save_file_name);
        r = edit_form(items, 10, 0);
        // In this loop continue goes to the test at the bottom, so zero or less leaves the menu
        // and other items just show the form again.
        if (r != 1) continue;
        strip_leading_blanks(name);
        // Answering No keeps the old file open and drops the typed name.
        if (!close_save_file()) continue;
        // A blank name is the way to close the save file without opening another.
        if (name[0] == 0) continue;
        open_new_save_file(name);
    } while (r > 0);
    return r;
}

int set_send_menu() {
    SessionImage& s = session();
    Settings& st = settings();
    char name[kNameBytes];
    const FormItem items[] = {
        {"File to send", kFormText, name, 0, kNameLength},
        {"Block transfer enabled", kFormYesNo, &st.send_block_transfer, 0, 0},
        {"Convert CRLF line ends to CR", kFormYesNo, &st.crlf_to_cr, 0, 0},
        {"Delay per char. (0 - 200 msecs.)", kFormWord, &st.char_delay_ms, 0, 200},
        {"Delay per line (0 - 100 1/10secs.)", kFormByte, &st.line_delay_tenths, 0, 100},
        {"Send one line at a time", kFormYesNo, &st.line_at_a_time, 0, 0},
        {"Transparent line ending character", kFormHexByte, &st.transparent_line_end, 0, 255},
        {"Character to wait for at line end", kFormHexByte, &st.wait_char, 0, 255},
        {"Respond to XOFF/XON control from remote", kFormYesNo, &st.honor_xoff_xon, 0, 0},
        {"  XOFF character (received)", kFormHexByte, &st.xoff_in_char, 0, 255},
        {"  XON character (received)", kFormHexByte, &st.xon_in_char, 0, 255},
    };
    draw_title_screen("Set Send Menu");
    int r = 0;
    do {
        copy_name(name, s.send_file_name);
        // The count must match the items array: 11 here, 10 in the save menu.
        r = edit_form(items, 11, 0);
        if (r != 1) continue;
        strip_leading_blanks(name);
        // The old file is closed before the new name is tried, so a blank name or a failed open
        // leaves no send file.
        send_close();
        if (name[0] == 0) continue;
        DosName file;
        // Starting from file_not_found gives a name that read_dos_name refuses the same message as
        // a file that is missing.
        platform::DosResult opened{platform::DosError::file_not_found, 0};
        if (read_dos_name(name, NameKind::file, &file))
            opened = platform::dos_open(file.text, platform::OpenMode::read_write);
        if (!opened.ok()) {
            show_message(1, "%s could not be located", name);
            continue;
        }
        send_take_file(opened.value, name);
    } while (r > 0);
    return r;
}

}  // namespace zemlar2
