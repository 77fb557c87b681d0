// The interpreter: loads AUTO.$$$ into a state block and five windows taken
// from the top of the save-file memory, and runs its commands one after
// another until the script, the user or an error ends the run.
#include <cstring>

#include "platform/console.h"
#include "platform/dos.h"
#include "shared/command_table.h"
#include "zemlar2/autopilot/autopilot.h"
#include "zemlar2/autopilot/groups.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/autopilot/run_events.h"
#include "zemlar2/autopilot/source_map.h"
#include "zemlar2/autopilot/trace.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/format.h"
#include "zemlar2/screen/status_line.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"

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

// What the watchers hear of the command that runs now; gathered only while
// someone watches. Host memory: it is for the outside, like the trace.
CommandRan seen;
char seen_texts[2][kExpandedTextMax + 1];
bool seen_pending = false;

void gather_command(uint16_t pc, const ExecCommand& c) {
    const SessionImage& s = session();
    seen = CommandRan{};
    seen.index = pc;
    seen.source_line = source_line_of(pc);
    seen.group = c.group;
    seen.operation = c.operation;
    const char* key = shared::command_key(c.group, c.operation);
    seen.key = key ? key : "???";
    const shared::ArgKind kinds[2] = {shared::exec_arg1_kind(c), shared::exec_arg2_kind(c)};
    const uint16_t values[2] = {s.arg1_value, s.arg2_value};
    for (int i = 0; i < 2; ++i) {
        ArgumentSeen& a = seen.arguments[i];
        a.kind = kinds[i];
        a.value = values[i];
        if (kinds[i] == shared::ArgKind::sarg || kinds[i] == shared::ArgKind::oops)
            a.text = argument_text(values[i], seen_texts[i]);
    }
    seen_pending = true;
}

void tell_gathered(bool ran, uint16_t result, int32_t next) {
    if (!seen_pending) return;
    seen_pending = false;
    seen.ran = ran;
    seen.result = result;
    seen.next = next;
    tell_command_ran(seen);
}

// A reason for the message row, with the command it concerns (and its
// script line when known), kept there until the next key. before: "" or
// the word that leads to the command.
void show_kept_message(const char* text, const char* before, int32_t at) {
    if (at < 0) {
        show_message(0, "%s", text);
    } else {
        const auto index = static_cast<uint16_t>(at);
        const uint16_t line = source_line_of(index);
        // "text (command 3, line 4)", or "text from command 3, line 4".
        const char* open = before[0] ? " " : " (";
        const char* gap = before[0] ? " " : "";
        const char* close = before[0] ? "" : ")";
        if (line != 0)
            show_message(0, "%s%s%s%scommand %u, line %u%s", text, open, before, gap, index, line,
                         close);
        else
            show_message(0, "%s%s%s%scommand %u%s", text, open, before, gap, index, close);
    }
    keep_message_row();
}

// An end that comes before the run started (the file cannot be run).
void tell_refused(RunEndReason reason, const char* why) {
    RunEnd end;
    end.reason = reason;
    format_into(end.why, sizeof end.why, "%s", why);
    tell_run_ended(end);
}

// The compiler's default error exit, when the file ends with it: a PRO of
// its text, HAN() and EXI(NO). Read straight from the file at load, so
// that an end through it can say where the run came from.
constexpr const char kDefaultExitText[] = "\nDefault error exit (Label(99))\n";
constexpr int kDefaultExitCommands = 3;

bool record_is(const ExecCommand& c, uint8_t group, uint8_t operation) {
    return c.group == group && c.operation == operation &&
           shared::exec_branch_kind(c) == shared::BranchKind::next;
}

uint16_t find_default_exit(const ExecHeader& h, uint16_t file) {
    const uint16_t count = shared::exec_command_count(h);
    if (count < kDefaultExitCommands) return kNoDefaultExit;
    const auto first = static_cast<uint16_t>(count - kDefaultExitCommands);
    ExecCommand c[kDefaultExitCommands] = {};
    const uint32_t at = h.command_window.area_offset + uint32_t{first} * shared::kExecCommandSize;
    if (!platform::dos_seek(file, static_cast<int32_t>(at), platform::SeekOrigin::start).ok())
        return kNoDefaultExit;
    platform::DosResult got = platform::dos_read(file, c, sizeof c);
    if (!got.ok() || got.value != sizeof c) return kNoDefaultExit;
    if (!record_is(c[0], 0, 7) || shared::exec_arg1_kind(c[0]) != shared::ArgKind::sarg ||
        !record_is(c[1], 3, 2) || !record_is(c[2], 6, 0) ||
        shared::exec_arg1_kind(c[2]) != shared::ArgKind::barg || c[2].arg1 != 0)
        return kNoDefaultExit;
    constexpr uint16_t kTextLength = sizeof kDefaultExitText - 1;
    uint8_t entry[kTextLength + 2] = {};
    const uint32_t text_at = uint32_t{h.string_window.area_offset} + c[0].arg1;
    if (!platform::dos_seek(file, static_cast<int32_t>(text_at), platform::SeekOrigin::start).ok())
        return kNoDefaultExit;
    got = platform::dos_read(file, entry, sizeof entry);
    if (!got.ok() || got.value != sizeof entry || entry[0] != kTextLength ||
        std::memcmp(entry + 1, kDefaultExitText, kTextLength) != 0 || entry[kTextLength + 1] != 0)
        return kNoDefaultExit;
    return first;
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
        tell_refused(RunEndReason::invalid_file, "missing, or shorter than its header");
        return false;
    }
    const uint16_t handle = opened.value;
    if (!windows_usable(read)) {
        (void)platform::dos_close(handle);
        show_kept_message("Invalid execution file -- autopilot aborted.", "", -1);
        tell_refused(RunEndReason::invalid_file, "its header sets out impossible windows");
        return false;
    }
    const uint32_t needed = run_memory_bytes(read);
    const uint32_t pending = s.save_fill - s.save_buffer_start;
    if (uint32_t{s.save_capacity} < pending + needed + kSaveRoomKept) {
        (void)platform::dos_close(handle);
        show_message(1, "Not enough memory for the autopilot");
        draw_status_line(1);
        tell_refused(RunEndReason::no_memory, "");
        return false;
    }
    load_source_map(read, handle);
    a.default_exit = find_default_exit(read, handle);
    a.default_exit_entry = kNoDefaultExit;
    a.end_reason = 0;
    a.end_at = kNoDefaultExit;
    a.end_why[0] = 0;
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

// Keeps the command the run came into the default error exit from.
void note_default_exit_entry(uint16_t from, uint16_t to) {
    AutopilotState& a = statics().autopilot;
    const uint16_t exit = a.default_exit;
    if (exit == kNoDefaultExit || to != exit) return;
    if (from >= exit && from < exit + kDefaultExitCommands) return;
    a.default_exit_entry = from;
}

// One pass of the loop: one command and the look at the keyboard after it.
void run_one_command() {
    SessionImage& s = session();
    AutopilotState& a = statics().autopilot;
    if (autopilot_step_hook) autopilot_step_hook();
    draw_status_line(1);
    update_connect_clock();
    ExecHeader& h = exec_header();
    const uint16_t pc = h.pc;
    a.running_command = pc;
    // The file carries no count: a run that passes its last command ends.
    if (pc >= shared::exec_command_count(h)) {
        end_run_for(RunEndReason::last_command);
        a.end_at = kNoDefaultExit;
        return;
    }
    ExecCommand c{};
    if (!read_window(h.command_window, static_cast<uint16_t>(pc * shared::kExecCommandSize),
                     shared::kExecCommandSize, reinterpret_cast<uint8_t*>(&c)))
        return;
    s.arg1_value = argument_value(static_cast<uint8_t>(shared::exec_arg1_kind(c)), c.arg1);
    s.arg2_value = argument_value(static_cast<uint8_t>(shared::exec_arg2_kind(c)), c.arg2);
    s.current_operation = c.operation;
    const bool watched = runs_watched();
    if (watched) gather_command(pc, c);
    if (c.group >= kGroupCount) {
        show_kept_message("Invalid execution file -- autopilot aborted.", "", pc);
        char why[40];
        format_into(why, sizeof why, "command %u has group %u", pc, c.group);
        end_run_for(RunEndReason::invalid_file, why);
        tell_gathered(false, 0, -1);
        return;
    }
    const uint16_t result = kGroups[c.group]();
    // A command that ended the run has closed the file (EXI) or could not
    // read it.
    if (s.run_state == kRunEnded) {
        tell_gathered(true, result, -1);
        return;
    }
    ExecHeader& after = exec_header();
    after.pc = next_pc(c, pc, result);
    if (read_key_for_escape() == kEsc || s.run_state == kRunEscape) {
        if (after.escape_label == shared::kNoEscapeLabel) {
            end_run_for(RunEndReason::escape);
        } else {
            after.pc = after.escape_label;
            s.run_state = kRunGoing;
        }
    }
    if (s.run_state != kRunEnded) note_default_exit_entry(pc, after.pc);
    tell_gathered(true, result, s.run_state == kRunEnded ? -1 : after.pc);
}

// The end of the run as it is told: an EXI that is the default error exit's
// own is told as that exit, at the command the run came from.
RunEnd tell_end() {
    const AutopilotState& a = statics().autopilot;
    RunEnd end;
    end.reason =
        a.end_reason != 0 ? static_cast<RunEndReason>(a.end_reason) : RunEndReason::last_command;
    end.at = a.end_at == kNoDefaultExit ? -1 : int32_t{a.end_at};
    const uint16_t exit = a.default_exit;
    if (end.reason == RunEndReason::exi && exit != kNoDefaultExit &&
        end.at == int32_t{exit} + kDefaultExitCommands - 1) {
        end.reason = RunEndReason::default_error_exit;
        end.at = a.default_exit_entry == kNoDefaultExit ? -1 : int32_t{a.default_exit_entry};
    }
    if (end.at >= 0) end.source_line = source_line_of(static_cast<uint16_t>(end.at));
    std::memcpy(end.why, a.end_why, sizeof a.end_why);
    end.why[sizeof a.end_why - 1] = 0;
    tell_run_ended(end);
    return end;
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
    if (trace_enabled()) trace_watch();
    seen_pending = false;
    if (!load_exec_file()) {
        put_settings_back();
        return;
    }
    tell_run_started(exec_header().pc, source_script());
    while (s.run_state != kRunEnded) run_one_command();
    if (a.memory_taken) close_run_files(exec_header());
    give_memory_back();
    put_settings_back();
    draw_status_line(1);
    const RunEnd end = tell_end();
    // The exit's own text is on the screen; the row says where it came from.
    if (end.reason == RunEndReason::default_error_exit)
        show_kept_message("Default error exit (Label(99))", "from", end.at);
}

void end_run_for(RunEndReason reason, const char* why) {
    AutopilotState& a = statics().autopilot;
    session().run_state = kRunEnded;
    // The first reason holds: what follows it is a consequence.
    if (a.end_reason != 0) return;
    a.end_reason = static_cast<uint8_t>(reason);
    a.end_at = a.running_command;
    format_into(a.end_why, sizeof a.end_why, "%s", why);
}

void announce_hand_over(const char* command, uint16_t resume_pc) {
    tell_gathered(true, 1, resume_pc);
    tell_run_hands_over(command, resume_pc);
}

void autopilot_hand_over_prepare() {
    // The session image must carry the user's settings and the whole
    // save-file memory, not the run's. The run's memory stays as it is, for
    // autopilot_hand_over_undo.
    AutopilotState& a = statics().autopilot;
    if (!a.memory_taken) return;
    a.lent_top = session().save_memory_top;
    a.lent_header = session().exec_header_address;
    a.lent_xoff_xon = settings().save_xoff_xon;
    a.lent_char_delay = settings().char_delay_ms;
    give_memory_back();
    put_settings_back();
}

void autopilot_hand_over_undo() {
    AutopilotState& a = statics().autopilot;
    if (a.memory_taken || a.lent_header == 0) return;
    set_save_memory_top(a.lent_top);
    session().exec_header_address = a.lent_header;
    a.memory_taken = 1;
    a.lent_header = 0;
    settings().save_xoff_xon = a.lent_xoff_xon;
    settings().char_delay_ms = a.lent_char_delay;
}

void autopilot_close_run_files() {
    AutopilotState& a = statics().autopilot;
    const uint16_t header =
        a.lent_header != 0 ? uint16_t{a.lent_header} : uint16_t{session().exec_header_address};
    if (uint8_t* block = header != 0 ? segment_span(header, shared::kExecHeaderSize) : nullptr)
        close_run_files(*reinterpret_cast<ExecHeader*>(block));
    a.lent_header = 0;
}

bool autopilot_running() {
    return statics().autopilot.memory_taken != 0;
}

bool autopilot_blanks_display() {
    const SessionImage& s = session();
    return s.run_state != kRunEnded && s.exec_header_address != 0 && exec_header().blank_display;
}

void show_run_message(const char* text) {
    show_kept_message(text, "", statics().autopilot.running_command);
}

uint8_t read_key_for_escape() {
    uint8_t key = platform::dos_direct_console_input();
    if (key != 0) message_row_key();
    if (key == kEsc) session().run_state = kRunEscape;
    return key;
}

}  // namespace zemlar2
