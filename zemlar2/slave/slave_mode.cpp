// Slave mode's loop: the settings it forces, the prompt, the command line
// and its misuse rule, and the commands that need no workspace.
#include "zemlar2/slave/slave_mode.h"

#include <cstring>

#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/text.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/slave/slave_commands.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/display.h"
#include "zemlar2/terminal/save_file.h"

namespace zemlar2 {

namespace {

constexpr int kLineBytes = 80;    // 79 characters and the end mark
constexpr int kLongestLine = 75;  // a longer line is misuse
constexpr int kWordLength = 7;    // the command word

// The settings slave mode forces, kept to be given back on the way out.
struct ForcedSettings {
    uint8_t echo_received;
    uint8_t image_mode_display;
    uint8_t plain_text_display;
    uint8_t full_duplex;
    uint8_t append_lf;
    uint8_t save_block_transfer;
    uint8_t send_block_transfer;
    uint8_t honor_xoff_xon;
    uint8_t transparent_line_end;
};

ForcedSettings current_forced() {
    const Settings& s = settings();
    return {s.echo_received,       s.image_mode_display, s.plain_text_display,
            s.full_duplex,         s.append_lf,          s.save_block_transfer,
            s.send_block_transfer, s.honor_xoff_xon,     s.transparent_line_end};
}

void put_forced(const ForcedSettings& f) {
    Settings& s = settings();
    s.echo_received = f.echo_received;
    s.image_mode_display = f.image_mode_display;
    s.plain_text_display = f.plain_text_display;
    s.full_duplex = f.full_duplex;
    s.append_lf = f.append_lf;
    s.save_block_transfer = f.save_block_transfer;
    s.send_block_transfer = f.send_block_transfer;
    s.honor_xoff_xon = f.honor_xoff_xon;
    s.transparent_line_end = f.transparent_line_end;
}

constexpr ForcedSettings kSlaveSettings = {1, 0, 1, 0, 1, 1, 1, 0, 0};

// The command word (at most 7 characters) and, only when a blank follows
// it, the argument after the blanks: the rest of the line, blanks at its end
// dropped. A name is read whole by the command, so that "ZEMLAR  .BAT" is
// judged as the caller wrote it, never cut to another name at a blank.
void split_command(const char* line, char* word, char* argument) {
    int n = 0;
    while (line[n] && line[n] != ' ' && n < kWordLength) {
        word[n] = line[n];
        ++n;
    }
    word[n] = 0;
    argument[0] = 0;
    if (line[n] != ' ') return;
    const char* p = line + n;
    while (*p == ' ') ++p;
    size_t a = strnlen(p, kLineBytes - 1);
    while (a > 0 && p[a - 1] == ' ') --a;
    std::memcpy(argument, p, a);
    argument[a] = 0;
}

void help() {
    slave_print("Commands are:\r");
    slave_print("CHAT\r");
    slave_print("DIR mask\r");
    slave_print("TYPE filename\r");
    slave_print("SEND filename  (uses block transfer)\r");
    slave_print("RECEIVE filename  (uses block transfer)\r");
    slave_print("DONE\r");
}

void chat() {
    slave_print("Chat - Hit ESC to return to command mode.\r");
    char line[kLineBytes];
    while (slave_read_line(line)) {
    }
}

// One command line; false when it ends slave mode.
bool run_command(char* line, uint16_t minutes) {
    to_upper_string(line);
    if (std::strlen(line) > kLongestLine || find_pattern(line, ">") >= 0) {
        // The caller is told nothing; from the main menu someone is there to read it.
        show_message(minutes == 0 ? 1 : 0, "Inappropriate use of HOST, please see manual");
        return false;
    }
    char word[kWordLength + 1];
    char argument[kLineBytes];
    split_command(line, word, argument);
    if (std::strcmp(word, "CHAT") == 0) {
        chat();
    } else if (std::strcmp(word, "DIR") == 0) {
        slave_dir(argument);
    } else if (std::strcmp(word, "TYPE") == 0) {
        slave_type(argument);
    } else if (std::strcmp(word, "SEND") == 0) {
        slave_send(argument);
    } else if (std::strcmp(word, "RECEIVE") == 0) {
        slave_receive(argument);
    } else if (std::strcmp(word, "HELP") == 0) {
        help();
    } else if (std::strcmp(word, "DONE") == 0) {
        return false;
    } else if (word[0] != ';') {
        slave_print("Type HELP for list of commands.\r");
    }
    return true;
}

}  // namespace

int slave_mode(uint16_t minutes) {
    terminal_screen_enter();
    set_cursor_visible(true);
    ForcedSettings kept = current_forced();
    put_forced(kSlaveSettings);
    // Like terminal mode, slave mode talks to the remote: a hold kept since
    // terminal mode was left with the remote still talking ends here.
    if (session().hold_reasons & kHoldLeftTerminal) release_remote(kHoldLeftTerminal);
    slave_begin(minutes);
    bool running = true;
    while (running) {
        slave_print("\r>");
        if (!slave_alive()) break;
        char line[kLineBytes];
        if (!slave_read_line(line)) continue;
        running = run_command(line, minutes);
        slave_activity();
    }
    terminal_screen_leave();
    // As terminal mode does on its way out: what was captured meanwhile is
    // written now, or a Quit from the menu would close the file without it.
    if (session().save_file_handle) (void)save_flush();
    put_forced(kept);
    return 0;
}

}  // namespace zemlar2
