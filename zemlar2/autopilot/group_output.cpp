// Command group 0, output, files and options: sending and saving switched,
// counters set and tested, texts shown and found on the screen, the output
// and input files opened, and the run's options.
#include <cstring>

#include "platform/dos.h"
#include "zemlar2/autopilot/file_events.h"
#include "zemlar2/autopilot/groups.h"
#include "zemlar2/autopilot/output_file.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/autopilot/wait_loop.h"
#include "zemlar2/disks/file_names.h"
#include "zemlar2/screen/status_line.h"
#include "zemlar2/screen/text.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/display.h"
#include "zemlar2/terminal/save_file.h"
#include "zemlar2/terminal/send_file.h"
#include "zemlar2/transfer/block_receive.h"
#include "zemlar2/transfer/block_send.h"

namespace zemlar2 {

namespace {

// OPT waits this long for the queued keys to go out first.
constexpr uint16_t kOptionKeySeconds = 5;

// The values are the operation numbers stored in the command records of the execution file, so
// changing one changes what an existing script runs. The interpreter's find_default_exit also
// looks for PRO by its bare number, group 0 operation 7.
enum OutputOperation : uint8_t {
    kSen = 1,
    kSav = 2,
    kSco = 3,
    kDec = 5,
    kFla = 6,
    kPro = 7,
    kRma = 10,
    kBra = 11,
    kWto = 12,
    kWri = 13,
    kRfr = 14,
    kOpt = 15,
    kLen = 16,
};

// Switching off, or having no file open, gives 1. With block transfer set, the whole transfer runs
// inside this command and send_file's result becomes the command's, which the script can branch
// on; otherwise only the flag is set.
uint16_t switch_sending(uint16_t on) {
    SessionImage& s = session();
    if (s.send_file_handle == 0 || on == 0) {
        s.sending = 0;
        return 1;
    }
    s.sending = 1;
    if (!settings().send_block_transfer) return 1;
    // Copied before the transfer and the close, so the event does not depend on what the session's
    // field holds afterwards. The last byte is forced to 0 because the copy takes the whole field,
    // terminated or not.
    char name[kFileNameBytes];
    std::memcpy(name, s.send_file_name, sizeof name);
    name[sizeof name - 1] = 0;
    const int result = send_file(false);
    send_close();
    event_transfer_ended(false, name, static_cast<uint16_t>(result));
    build_key_legend();
    return static_cast<uint16_t>(result);
}

uint16_t switch_saving(uint16_t on) {
    SessionImage& s = session();
    if (s.save_file_handle == 0 || on == 0) {
        s.capture_on = 0;
        return 1;
    }
    s.capture_on = 1;
    if (!settings().save_block_transfer) return 1;
    char name[kFileNameBytes];
    std::memcpy(name, s.save_file_name, sizeof name);
    name[sizeof name - 1] = 0;
    // This result, not that of save_close, is what the event and the script get.
    const int result = receive_file(false);
    (void)save_close();
    event_transfer_ended(true, name, static_cast<uint16_t>(result));
    build_key_legend();
    return static_cast<uint16_t>(result);
}

// The result stays 1 until the counter reaches 0, which lets a script loop on it: from 3, the
// calls give 1, 1, 0. A counter already at 0 wraps to 65535 and gives 1.
uint16_t count_down(uint16_t n) {
    const auto value = static_cast<uint16_t>(counter_value(n) - 1);
    set_counter(n, value);
    return value != 0;
}

// RMA: the last n screen lines, from the cursor's line up, row 0 at most.
uint16_t find_on_screen(const char* text, uint16_t n) {
    const SessionImage& s = session();
    const int row = s.cursor_row;
    // k is the number of rows above the cursor's to search, signed so that n = 0 gives -1 and the
    // loop tests no row. With n = 5 and the cursor on row 2, k is cut to 2 and rows 2, 1 and 0 are
    // searched.
    int k = int{n} - 1;
    if (k > row) k = row;
    for (int r = row; r >= row - k; --r)
        if (screen_line_holds(s.screen_top + r, text)) return 1;
    return 0;
}

// RFR: the script only reads the input file, so it is opened read-only and
// a read-only file serves as well.
uint16_t open_input_file(const char* name) {
    shared::ExecHeader& h = exec_header();
    if (h.input_file != 0) (void)platform::dos_close(h.input_file);
    // Cleared before anything can fail, so a bad name or a failed open leaves no input file rather
    // than a closed handle. An empty name just closes the file and gives 1.
    h.input_file = 0;
    if (name[0] == 0) return 1;
    DosName file;
    if (!read_dos_name(name, NameKind::file, &file)) return 0;
    platform::DosResult opened = platform::dos_open(file.text, platform::OpenMode::read);
    if (!opened.ok()) return 0;
    h.input_file = opened.value;
    return 1;
}

uint16_t set_option(char* word, uint16_t on) {
    WaitTest keys_sent{WaitKind::key_queue_empty};
    (void)wait_until(kOptionKeySeconds, keys_sent);
    to_upper_string(word);
    const uint8_t value = on != 0;
    if (std::strcmp(word, "ECHO") == 0) {
        settings().echo_received = value;
    } else if (std::strcmp(word, "BLANK") == 0) {
        exec_header().blank_display = value;
    } else if (std::strcmp(word, "XPROT") == 0) {
        // Holds for the run only, since run_autopilot puts the user's value back at the end.
        settings().save_xoff_xon = value;
    } else if (std::strcmp(word, "PRINT") == 0) {
        session().print_on = value;
    }
    return 1;
}

uint16_t count_length(const char* text, uint16_t n) {
    const auto length = static_cast<uint16_t>(std::strlen(text));
    set_counter(n, length);
    return length != 0;
}

}  // namespace

uint16_t run_output_group() {
    const SessionImage& s = session();
    const uint16_t arg1 = s.arg1_value;
    const uint16_t arg2 = s.arg2_value;
    char text[kExpandedTextMax + 1];
    switch (s.current_operation) {
        case kSen:
            return switch_sending(arg1);
        case kSav:
            return switch_saving(arg1);
        case kSco:
            set_counter(arg1, arg2);
            return 1;
        case kDec:
            return count_down(arg1);
        // The flag's value is itself the result, for the record's branch to test.
        case kFla:
            return flag_value(arg1);
        case kPro:
            // The text goes through "%s" so that a percent sign in it is shown, not taken as a
            // format.
            screen_printf("%s", argument_text(arg1, text));
            return 1;
        case kRma:
            return find_on_screen(argument_text(arg1, text), arg2);
        // Nothing to do here: the jump lies in the record's branch kind and target, which next_pc
        // follows.
        case kBra:
            return 1;
        case kWto:
            return static_cast<uint16_t>(open_output_file(argument_text(arg1, text)));
        case kWri:
            if (s.output_file_handle == 0) return 0;
            return static_cast<uint16_t>(write_output_text(argument_text(arg1, text), arg2));
        case kRfr:
            return open_input_file(argument_text(arg1, text));
        case kOpt:
            return set_option(argument_text(arg1, text), arg2);
        case kLen:
            return count_length(argument_text(arg1, text), arg2);
        default:
            // 0, 4, 8 and 9 name no command.
            return 1;
    }
}

}  // namespace zemlar2
