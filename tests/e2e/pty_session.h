// The built zemlar on a pseudo-terminal, driven from a test: its output is fed
// into this process's console model, which serves as the screen.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

namespace e2e {

// The zemlar binary of this build (ZEMLAR_BIN overrides the folder).
std::string zemlar_binary();
// A new empty folder under /tmp whose name begins with `prefix`.
std::string temp_folder(const std::string& prefix);
// Clears the screen model, as a new terminal would be.
void blank_screen();

// Runs args[0] with its arguments on a new 80x25 pseudo-terminal with the
// given settings, in `folder`, with LANG=C.UTF-8 (as user `uid` when it is
// not -1, for a test run by root); its pid, and the master side in *master.
pid_t start_on_pty(const std::vector<std::string>& args, const std::string& folder,
                   const termios& settings, int* master, int uid = -1);

// In a child just forked: the program `args` names, with LANG=C.UTF-8;
// never comes back (127 when it cannot be run).
[[noreturn]] void exec_in_child(const std::vector<std::string>& args);

// The settings a shell leaves a terminal in: cooked, echo, signal keys.
termios cooked_settings();
// Whether a terminal's settings are back as they were (the pty driver sets
// CREAD itself).
bool same_terminal(const termios& a, const termios& b);

// zemlar on a pseudo-terminal in a fresh folder.
struct Zemlar {
    pid_t pid = -1;
    int master = -1;
    std::string folder;       // made by new_zemlar_folder, removed when the tests end
    std::string host_output;  // everything it wrote to its terminal
    termios original{};       // the terminal's settings at start
    termios after{};          // and once it had ended (finish_zemlar)
};
// A fresh folder to start zemlar in; files may be put there first.
Zemlar new_zemlar_folder();
// Starts zemlar in z->folder on a cooked terminal with "--console PROFILE
// --port-b none" and then the options (uid as for start_on_pty).
void start_zemlar(Zemlar* z, const std::vector<std::string>& options, const char* profile = "h19",
                  int uid = -1);
// Waits up to ten seconds for it to exit, pumping its output, takes the
// terminal's settings and closes it; the wait status, or -1 when it had to
// be killed.
int finish_zemlar(Zemlar* z);

// Reads what the program writes for up to the given time into the screen
// model (and onto *record, when given). Returns early when the program has
// let go of its terminal.
void pump(int master, int milliseconds, std::string* record = nullptr);
bool screen_has(const std::string& text);
// The whole screen, a row a line, for failure messages.
std::string screen();
// Pumps until one of the texts is on the screen or the time is up; its
// index, or -1.
int wait_for_any(int master, const std::vector<std::string>& texts, int milliseconds = 5000,
                 std::string* record = nullptr);
bool wait_for(int master, const std::string& text, int milliseconds = 5000,
              std::string* record = nullptr);
// Keys as the terminal sends them; false when the write fell short.
bool type(int master, const std::string& keys);

// Waits (pumping) for the program to end, on the clock: a read ends at once
// once the program has let go of its terminal, while it may still be closing
// down. Its wait status, or -1 when it had to be killed.
int wait_for_exit(pid_t pid, int master, int milliseconds, std::string* record = nullptr);

}  // namespace e2e
