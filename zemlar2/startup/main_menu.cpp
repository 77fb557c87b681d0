// Program entry, the main menu, Hang Up and Quit.
#include <cstring>

#include "platform/process.h"
#include "zemlar2/autopilot/autopilot.h"
#include "zemlar2/autopilot/output_file.h"
#include "zemlar2/autopilot/run_events.h"
#include "zemlar2/disks/disks_menu.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/prompts.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/setup/setup_menu.h"
#include "zemlar2/slave/slave_mode.h"
#include "zemlar2/startup/program.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/save_file.h"
#include "zemlar2/terminal/set_menus.h"
#include "zemlar2/terminal/terminal_mode.h"

namespace zemlar2 {

namespace {

constexpr int kHighestSelection = 10;

// Menu items whose subsystems have not landed yet go straight back.
// Quit's road out; a hand-over leaves the files to itself and says nothing.
[[noreturn]] void end_program(bool close_files, bool farewell) {
    show_message(0, "");
    clear_screen();
    if (close_files) {
        // A file's end mark is its last write: a full disk loses it with
        // no menu left to tell, so the farewell screen says it.
        char name[kFileNameBytes];
        copy_segment_text(segment_address(session().save_file_name), name, kFileNameBytes - 1);
        if (!save_close()) print("\nError while closing %s.\n", name);
        copy_segment_text(segment_address(session().output_file_name), name, kFileNameBytes - 1);
        if (!close_output_file()) print("\nError while closing %s.\n", name);
    }
    if (farewell) print("\nThank you for using ZEMLAR\n");
    port_restore_machine_state();
    platform::dos_end_process(0);
}

}  // namespace

void draw_main_menu() {
    const SessionImage& s = session();
    print_at(2, 55, "Version   %d.%02d", kVersionMajor, kVersionMinor);
    print_at(5, 7, " 1  Terminal  -- Enter remote mode");
    print_at(6, 7, " 2  Disks     -- View directories or erase files");
    print_at(7, 7, " 3  Set Send  -- Set up to send local file to remote system");
    print_at(8, 7, " 4  Set Save  -- Set up to save incoming data in file");
    print_at(9, 7, " 5  Autopilot -- Set up auto-execute file");
    print_at(10, 7, " 6  Slave     -- Let remote system control ZEMLAR");
    print_at(11, 7, " 7  Setup     -- Set communication/program options");
    print_at(12, 7, " 8  Submit    -- Run an external program and return");
    print_at(13, 7, " 9  Hang Up   -- Place phone 'on hook'");
    print_at(14, 7, "10  Quit      -- Return to operating system");
    print_at(18, 7, "Save File      : %s", s.save_file_handle ? s.save_file_name : "none");
    print_at(19, 7, "Send File      : %s", s.send_file_handle ? s.send_file_name : "none");
    print_at(20, 7, "Setup          : %s  %s", s.current_setup_name,
             s.setup_modified ? "(modified)" : " ");
    print_at(18, 45, "Errors received: %u", static_cast<uint16_t>(s.receive_errors));
    print_at(19, 45, "%s", s.receive_overflows ? "Memory Overflow!" : "");
}

void hang_up_command() {
    show_message(0, "Hangup signal sent");
    hang_up();
}

void quit_program(int from_submit) {
    end_program(!from_submit, !from_submit);
}

void break_routine() {
    // A run that goes on (or waits for its EXE command) ends with us.
    const int stop = platform::stop_request();
    if (stop == platform::kStopTimeout)
        note_run_stopped(RunEndReason::time_out, 0);
    else if (stop > 0)
        note_run_stopped(RunEndReason::signal, stop);
    // No terminal mode will be left to write what capture holds. The
    // farewell answers the user's Quit; nobody asked for this end.
    save_flush();
    end_program(true, false);
}

void program_main(int argc, const char* const* argv) {
    std::memset(&data_segment, 0, sizeof data_segment);
    int result = initialise_program(argc, argv);
    for (;;) {
        if (result == -1) terminal_mode();
        result = 0;
        draw_title_screen("Help Menu");
        draw_main_menu();
        int selection = select_from_menu(16, 7, kHighestSelection);
        switch (selection) {
            case -1:
            case 1:
                terminal_mode();
                break;
            case 2:
                result = disks_menu();
                break;
            case 3:
                result = set_send_menu();
                break;
            case 4:
                result = set_save_menu();
                break;
            case 5:
                result = autopilot_menu();
                break;
            case 6:
                result = slave_mode(0);
                break;
            case 7:
                result = setup_menu(0);
                break;
            case 8:
                submit_menu();
                break;
            case 9:
                hang_up_command();
                break;
            case 10:
                quit_program(0);
            default:
                break;
        }
    }
}

}  // namespace zemlar2
