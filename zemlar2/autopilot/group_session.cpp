// Command groups 6 to 9: the end of a run, setup recall, a DOS command in
// mid-run, and the bit-rate search.
#include <cstring>

#include "platform/dos.h"
#include "zemlar2/autopilot/autopilot.h"
#include "zemlar2/autopilot/groups.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/autopilot/write_back.h"
#include "zemlar2/disks/file_names.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/format.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/screen/text.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/serial/time_base.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/setup/setup_store.h"
#include "zemlar2/startup/program.h"  // up: EXE hands over in mid-run
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/display.h"
#include "zemlar2/terminal/printer.h"
#include "zemlar2/terminal/save_file.h"
#include "zemlar2/transfer/block.h"

namespace zemlar2 {

namespace {

// How long SYN listens for a caller, and how long a new rate settles.
constexpr int32_t kRateSearchTenths = 300;
constexpr uint16_t kRateSettleMs = 250;
// CRs in a row that say the rate is right.
constexpr int kCarriageReturnsNeeded = 2;

// A batch line ends at any of these: a command that holds one would run
// what follows it as more lines, or cut the batch file short.
constexpr const char kBatchLineBreakers[] = "\r\n\x1a";
// The longest command line DOS's batch processor reads as one line.
constexpr size_t kLongestBatchCommand = 127;

// The rate SYN tries after rate: 300, 1200, the third rate (300 for 0).
uint16_t next_search_rate(uint16_t rate, uint16_t third) {
    if (rate == 300) return 1200;
    if (rate == 1200) return third != 0 ? third : 300;
    return 300;
}

}  // namespace

uint16_t end_run(bool keep) {
    shared::ExecHeader& h = exec_header();
    uint16_t result = 0;
    if (keep) {
        h.pc = static_cast<uint16_t>(h.pc + 1);
        result = static_cast<uint16_t>(write_back_state());
    }
    if (h.file_ref != 0) (void)platform::dos_close(h.file_ref);
    h.file_ref = 0;
    end_run_for(RunEndReason::exi);
    if (!keep) {
        (void)platform::dos_delete(kExecFileName);
    } else if (result == 0) {
        // The file is closed and may hold half a state: the run cannot go on.
        show_message(1, "Cannot save the autopilot's state in %s", kExecFileName);
    }
    return result;
}

uint16_t run_end_group() {
    return end_run(session().arg1_value != 0);
}

uint16_t run_setup_group() {
    SessionImage& s = session();
    Settings& now = settings();
    char name[kExpandedTextMax + 1];
    argument_text(s.arg1_value, name);
    (void)save_flush();
    const uint8_t xoff_xon = now.save_xoff_xon;
    const uint16_t char_delay = now.char_delay_ms;
    const uint16_t remote_buffer = now.remote_buffer_size;
    const uint16_t printer_buffer = now.printer_buffer_size;
    to_upper_string(name);
    // The store's image is lent from the save-file memory, as the Setup Menu's is.
    uint8_t* buffer =
        s.save_capacity >= kStoreBytes ? segment_span(s.save_buffer_start, kStoreBytes) : nullptr;
    if (buffer == nullptr) return 0;
    int store = open_setup_store(buffer);
    if (store <= 0) return 0;
    int recalled = recall_setup(name, buffer);
    (void)platform::dos_close(static_cast<uint16_t>(store));
    if (!recalled) return 0;
    // A name that was found fits its entry, and so the setup name.
    std::memset(s.current_setup_name, 0, sizeof s.current_setup_name);
    std::memcpy(s.current_setup_name, name, strnlen(name, sizeof s.current_setup_name - 1));
    now.save_xoff_xon = xoff_xon;
    now.char_delay_ms = char_delay;
    now.remote_buffer_size = remote_buffer;
    now.printer_buffer_size = printer_buffer;
    apply_port_settings(true, false, 0, true);
    return 1;
}

// A refused EXE: result 0 at once, the reason on the message row, and the
// run goes on by the branch rules; nothing was written for it.
uint16_t refuse_command(const char* reason) {
    char text[80];
    format_into(text, sizeof text, "Command not run: %s", reason);
    show_run_message(text);
    return 0;
}

uint16_t run_dos_command_group() {
    char command[kExpandedTextMax + 1];
    argument_text(session().arg1_value, command);
    // The text may hold what the remote sent (a parameter): it must stay
    // one batch line.
    if (std::strpbrk(command, kBatchLineBreakers) != nullptr)
        return refuse_command("it holds a line break");
    if (std::strlen(command) > kLongestBatchCommand)
        return refuse_command("too long for the batch file");
    // The usual reason a hand-over cannot be made, found before anything
    // is closed or written.
    platform::DosResult batch = platform::dos_open(kBatchFileName, platform::OpenMode::read);
    if (!batch.ok()) return refuse_command("ZEMLAR.BAT missing");
    (void)platform::dos_close(batch.value);

    shared::ExecHeader& h = exec_header();
    const uint16_t pc = h.pc;
    // The state as the restart is to find it: the run goes on after the EXE.
    static WriteBackUndo undo;
    h.pc = static_cast<uint16_t>(pc + 1);
    if (write_back_state(&undo) == 0) {
        // What the write-back may have begun is taken back.
        (void)undo_write_back(undo);
        exec_header().pc = pc;
        return refuse_command("its state cannot be saved");
    }
    terminal_screen_leave();
    autopilot_hand_over_prepare();
    if (!prepare_hand_over(command, 1)) {
        autopilot_hand_over_undo();
        (void)undo_write_back(undo);
        exec_header().pc = pc;
        return refuse_command("the hand-over failed");
    }
    announce_hand_over(command, static_cast<uint16_t>(pc + 1));
    autopilot_close_run_files();
    finish_hand_over();
}

uint16_t run_rate_search_group() {
    SessionImage& s = session();
    Settings& now = settings();
    const uint16_t third = s.arg1_value;
    const uint16_t counter = s.arg2_value;
    // Kept here as well: a counter number out of range keeps nothing.
    const uint16_t start_rate = now.baud_rate;
    set_counter(counter, start_rate);
    const uint32_t mark = time_of_day_hundredths();
    int returns = 0;
    discard_remote_input();
    s.receive_errors = 0;
    while (tenths_since(mark) < kRateSearchTenths && carrier_present()) {
        uint8_t byte = 0;
        if (!ring_get(s.remote_input, &byte)) {
            update_connect_clock();
            printer_step();
            continue;
        }
        if ((byte & 0x7F) == '\r') {
            if (++returns < kCarriageReturnsNeeded) continue;
            set_counter(counter, now.baud_rate);
            return 1;
        }
        returns = 0;
        s.receive_errors = 0;
        now.baud_rate = next_search_rate(now.baud_rate, third);
        apply_port_settings(true, false, 0, false);
        delay_ms(kRateSettleMs);
        discard_remote_input();
    }
    now.baud_rate = start_rate;
    apply_port_settings(true, false, 0, false);
    return 0;
}

}  // namespace zemlar2
