// The Autopilot menu (main menu item 5) and the ready files: the two ways an
// AUTO.$$$ comes to be, a compilation through the hand-over or a copy.
#include <cstring>

#include "platform/dos.h"
#include "zemlar2/autopilot/autopilot.h"
#include "zemlar2/autopilot/source_map.h"
#include "zemlar2/disks/directory.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/format.h"
#include "zemlar2/screen/prompts.h"
#include "zemlar2/startup/program.h"  // up: a compile is a hand-over to ZEMCOMP
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/save_file.h"

namespace zemlar2 {

namespace {

constexpr uint16_t kCopyBlock = 4096;
constexpr int kNameMax = 17;
// Where a ready file is copied before it takes AUTO.$$$'s place.
constexpr const char kNewExecFileName[] = "AUTO.$RD";

}  // namespace

int autopilot_menu() {
    draw_title_screen("Autopilot");
    print_at(15, 8, "Use ESC to exit.");
    print_at(5, 8, "Enter name of autopilot file: ");
    char name[kNameMax + 1];
    if (!input_line(5, 38, kNameMax, name) || name[0] == 0) return 0;
    print_at(6, 8, "Create permanent execution file? ");
    uint8_t permanent = 0;
    if (!ask_yes_no(6, 42, &permanent)) return 0;
    if (char* dot = std::strchr(name, '.')) *dot = 0;
    if (!permanent && copy_ready_file(name)) return 0;
    char command[kNameMax + 24];
    // The map lets the trace and the run's messages name script lines.
    format_into(command, sizeof command, "ZEMCOMP %s%s --map", name, permanent ? " /K" : "");
    (void)submit_command(command, 0);
    return 0;
}

int copy_ready_file(const char* pattern) {
    SessionImage& s = session();
    (void)save_flush();
    char mask[kNameMax + 8];
    format_into(mask, sizeof mask, "%s.RDY", pattern);
    uint16_t table_bytes = 0;
    DirEntry* table = save_buffer_table(&table_bytes);
    if (table == nullptr) return 0;
    int found = read_directory(mask, table, table_bytes);
    if (found == 0) return 0;
    int count = found < 0 ? -found : found;
    char path[kDirEntryPathBytes];
    dir_entry_path(&table[0], path);
    if (count > 1) show_message(1, "%d matching files found, using %s", count, path);
    platform::DosResult ready = platform::dos_open(path, platform::OpenMode::read);
    if (!ready.ok()) {
        show_message(1, "Error while reading %s", path);
        return 0;
    }
    // The copy is written beside AUTO.$$$ and takes its place only once it
    // is whole: half a script must never be there to run, not even while a
    // message about the failure waits for its key.
    platform::DosResult exec = platform::dos_create(kNewExecFileName);
    if (!exec.ok()) {
        show_message(1, "Cannot create execution file.");
        (void)platform::dos_close(ready.value);
        return 0;
    }
    // The older script goes first: its room is the new one's, and should the
    // copy fail, it is not left to run in the new one's place.
    (void)platform::dos_delete(kExecFileName);
    // The copy buffer is the save-file memory, never more of it than there is.
    uint16_t block = s.save_capacity < kCopyBlock ? s.save_capacity : kCopyBlock;
    uint8_t* buffer = segment_span(s.save_buffer_start, block);
    bool read_failed = buffer == nullptr || block == 0;
    bool write_failed = false;
    while (!read_failed) {
        platform::DosResult got = platform::dos_read(ready.value, buffer, block);
        if (!got.ok()) {
            read_failed = true;
            break;
        }
        if (got.value == 0) break;
        platform::DosResult put = platform::dos_write(exec.value, buffer, got.value);
        if (!put.ok() || put.value != got.value) {
            write_failed = true;
            break;
        }
    }
    (void)platform::dos_close(ready.value);
    write_failed = !platform::dos_close(exec.value).ok() || write_failed;
    bool placed =
        !read_failed && !write_failed && platform::dos_rename(kNewExecFileName, kExecFileName).ok();
    if (placed) {
        copy_source_map(path);
        return 1;
    }
    (void)platform::dos_delete(kNewExecFileName);
    if (write_failed)
        show_message(1, "Error while writing execution file");
    else if (read_failed)
        show_message(1, "Error while reading %s", path);
    else
        show_message(1, "Cannot create execution file.");
    return 0;
}

}  // namespace zemlar2
