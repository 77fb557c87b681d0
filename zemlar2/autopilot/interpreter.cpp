// The interpreter: loads AUTO.$$$ into a state block and five windows taken
// from the top of the save-file memory, and runs its commands one after
// another until the script, the user or an error ends the run.
#include <cstring>

#include "platform/console.h"
#include "platform/dos.h"
#include "zemlar2/autopilot/autopilot.h"
#include "zemlar2/autopilot/groups.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/autopilot/trace.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/status_line.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/startup/data_segment.h"

namespace zemlar2 {

namespace {

using shared::AreaWindow;
using shared::ExecCommand;
using shared::ExecHeader;

// The command groups, by the group number of a command record.
constexpr CommandGroup kGroups[] = {
    run_output_group,      run_parameter_group,    run_wait_group, run_counter_group,
    run_stored_line_group, run_storing_line_group, run_end_group,  run_setup_group,
    run_dos_command_group, run_rate_search_group,
};
constexpr uint8_t kGroupCount = sizeof kGroups / sizeof kGroups[0];

// What the save-file memory keeps for itself during a run: the scratch of
// the state write-back and the setup store's buffer both fit in it.
constexpr uint16_t kSaveRoomKept = 1536;
// The biggest window a file may ask for.
constexpr uint16_t kLargestWindow = 4096;

// The windows as the file sets them out, checked before anything is taken:
// a damaged header must not make a window smaller than what is read from it
// at once, nor the whole run bigger than the memory it borrows.
bool windows_usable(const ExecHeader& h) {
    const uint16_t parameters = h.parameter_window.size;
    if (parameters < shared::kParameterSlotSize ||
        parameters > shared::kParameterSlotSize * shared::kParameterSlots ||
        parameters % shared::kParameterSlotSize != 0)
        return false;
    if (h.line_table_window.size != shared::kLineTableSize) return false;
    if (h.command_window.size < shared::kExecCommandSize) return false;
    if (h.string_window.size < kExpandedTextMax + 2) return false;
    if (h.line_store_window.size < kExpandedTextMax + 1) return false;
    for (const AreaWindow* w : {&h.command_window, &h.string_window, &h.line_store_window})
        if (w->size > kLargestWindow) return false;
    const uint16_t slots = parameters / shared::kParameterSlotSize;
    for (uint8_t slot : h.parameter_map)
        if (slot != shared::kNoSlot && slot >= slots) return false;
    return h.line_count <= shared::kLineTableEntries;
}

uint32_t run_memory_bytes(const ExecHeader& h) {
    return shared::kExecHeaderSize + uint32_t{h.parameter_window.size} + h.line_table_window.size +
           h.command_window.size + h.string_window.size + h.line_store_window.size;
}

// Lowers the save-file memory's top by size bytes; the address taken.
uint16_t take_memory(uint16_t size) {
    uint16_t top = static_cast<uint16_t>(session().save_memory_top - size);
    set_save_memory_top(top);
    return top;
}

void give_memory_back() {
    AutopilotState& a = statics().autopilot;
    if (!a.memory_taken) return;
    set_save_memory_top(a.kept_memory_top);
    a.memory_taken = 0;
    session().exec_header_address = 0;
}

void put_settings_back() {
    const AutopilotState& a = statics().autopilot;
    settings().save_xoff_xon = a.kept_xoff_xon;
    settings().char_delay_ms = a.kept_char_delay;
}

void close_run_files(ExecHeader& h) {
    if (h.input_file != 0) (void)platform::dos_close(h.input_file);
    h.input_file = 0;
    if (h.file_ref != 0) (void)platform::dos_close(h.file_ref);
    h.file_ref = 0;
}

// Step 2 and 3 of a run: the state block and the windows; false when there
// is nothing to run (shown).
bool load_exec_file() {
    SessionImage& s = session();
    AutopilotState& a = statics().autopilot;
    platform::DosResult opened = platform::dos_open(kExecFileName, platform::OpenMode::read_write);
    ExecHeader read{};
    bool whole = false;
    if (opened.ok()) {
        platform::DosResult got = platform::dos_read(opened.value, &read, sizeof read);
        whole = got.ok() && got.value == sizeof read;
        if (!whole) (void)platform::dos_close(opened.value);
    }
    if (!whole) {
        show_message(1, "No exececution file");
        draw_status_line(1);
        return false;
    }
    const uint16_t handle = opened.value;
    if (!windows_usable(read)) {
        (void)platform::dos_close(handle);
        show_message(0, "Invalid execution file -- autopilot aborted.");
        return false;
    }
    const uint32_t needed = run_memory_bytes(read);
    const uint32_t pending = s.save_fill - s.save_buffer_start;
    if (uint32_t{s.save_capacity} < pending + needed + kSaveRoomKept) {
        (void)platform::dos_close(handle);
        show_message(1, "Not enough memory for the autopilot");
        draw_status_line(1);
        return false;
    }
    a.kept_memory_top = s.save_memory_top;
    a.memory_taken = 1;
    s.exec_header_address = take_memory(shared::kExecHeaderSize);
    ExecHeader& h = exec_header();
    std::memcpy(&h, &read, sizeof h);
    h.file_ref = handle;
    h.read_routine = 1;
    // A handle kept by a write-back did not survive the restart.
    h.input_file = 0;
    for (AreaWindow* w : exec_windows(h)) {
        w->buffer = take_memory(w->size);
        w->loaded = shared::kNotLoaded;
    }
    if (!read_window(h.line_table_window, 0, h.line_table_window.size, nullptr) ||
        !read_window(h.parameter_window, 0, h.parameter_window.size, nullptr)) {
        close_run_files(h);
        give_memory_back();
        return false;
    }
    s.run_state = kRunGoing;
    return true;
}

// Where the run goes after a command with this result.
uint16_t next_pc(const ExecCommand& c, uint16_t pc, uint16_t result) {
    switch (shared::exec_branch_kind(c)) {
        case shared::BranchKind::always:
            return c.target;
        case shared::BranchKind::if_false:
            return result == 0 ? static_cast<uint16_t>(c.target) : static_cast<uint16_t>(pc + 1);
        case shared::BranchKind::if_true:
            return result != 0 ? static_cast<uint16_t>(c.target) : static_cast<uint16_t>(pc + 1);
        default:
            return static_cast<uint16_t>(pc + 1);
    }
}

// One pass of the loop: one command and the look at the keyboard after it.
void run_one_command() {
    SessionImage& s = session();
    if (autopilot_step_hook) autopilot_step_hook();
    draw_status_line(1);
    update_connect_clock();
    ExecHeader& h = exec_header();
    const uint16_t pc = h.pc;
    // The file carries no count: a run that passes its last command ends.
    if (pc >= shared::exec_command_count(h)) {
        s.run_state = kRunEnded;
        return;
    }
    ExecCommand c{};
    if (!read_window(h.command_window, static_cast<uint16_t>(pc * shared::kExecCommandSize),
                     shared::kExecCommandSize, reinterpret_cast<uint8_t*>(&c)))
        return;
    s.arg1_value = argument_value(static_cast<uint8_t>(shared::exec_arg1_kind(c)), c.arg1);
    s.arg2_value = argument_value(static_cast<uint8_t>(shared::exec_arg2_kind(c)), c.arg2);
    s.current_operation = c.operation;
    if (c.group >= kGroupCount) {
        show_message(0, "Invalid execution file -- autopilot aborted.");
        s.run_state = kRunEnded;
        return;
    }
    if (trace_enabled()) trace_begin(pc, c);
    const uint16_t result = kGroups[c.group]();
    // A command that ended the run has closed the file (EXI, EXE).
    if (s.run_state == kRunEnded) {
        if (trace_enabled()) trace_end(result, -1);
        return;
    }
    ExecHeader& after = exec_header();
    after.pc = next_pc(c, pc, result);
    if (read_key_for_escape() == kEsc || s.run_state == kRunEscape) {
        if (after.escape_label == shared::kNoEscapeLabel) {
            s.run_state = kRunEnded;
        } else {
            after.pc = after.escape_label;
            s.run_state = kRunGoing;
        }
    }
    if (trace_enabled()) trace_end(result, s.run_state == kRunEnded ? -1 : after.pc);
}

}  // namespace

void (*autopilot_step_hook)() = nullptr;

ExecHeader& exec_header() {
    return *reinterpret_cast<ExecHeader*>(
        segment_span(session().exec_header_address, shared::kExecHeaderSize));
}

void run_autopilot() {
    SessionImage& s = session();
    AutopilotState& a = statics().autopilot;
    a.kept_xoff_xon = settings().save_xoff_xon;
    a.kept_char_delay = settings().char_delay_ms;
    settings().save_xoff_xon = 0;
    if (!load_exec_file()) {
        put_settings_back();
        return;
    }
    if (trace_enabled()) trace_run_start();
    while (s.run_state != kRunEnded) run_one_command();
    if (a.memory_taken) close_run_files(exec_header());
    give_memory_back();
    put_settings_back();
    draw_status_line(1);
}

void autopilot_hand_over_prepare() {
    // The session image must carry the user's settings and the whole
    // save-file memory, not the run's.
    if (statics().autopilot.memory_taken) close_run_files(exec_header());
    give_memory_back();
    put_settings_back();
}

bool autopilot_running() {
    return statics().autopilot.memory_taken != 0;
}

bool autopilot_blanks_display() {
    const SessionImage& s = session();
    return s.run_state != kRunEnded && s.exec_header_address != 0 && exec_header().blank_display;
}

uint8_t read_key_for_escape() {
    uint8_t key = platform::dos_direct_console_input();
    if (key == kEsc) session().run_state = kRunEscape;
    return key;
}

}  // namespace zemlar2
