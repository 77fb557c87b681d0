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
// given settings, in `folder`, with LANG=C.UTF-8; its pid, and the master
// side in *master.
pid_t start_on_pty(const std::vector<std::string>& args, const std::string& folder,
                   const termios& settings, int* master);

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
