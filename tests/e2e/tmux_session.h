// The built zemlar in a tmux pane, for the tests where the host terminal is
// what shows a fault: tmux is a real terminal emulator, and its pane's
// screen, attributes and title are what a user would see. Each session has
// a tmux server of its own.
#pragma once

#include <string>
#include <vector>

namespace e2e {

struct TmuxZemlar {
    std::string socket;  // the server's socket name (tmux -L)
    std::string folder;  // zemlar's folder (drive A:), made for it
};

// Whether tmux is there to run the tests.
bool have_tmux();
// Starts zemlar with the options in a fresh folder, in a pane of 80 columns
// and `rows` rows; `environment` is NAME=VALUE words set for zemlar alone.
TmuxZemlar tmux_start(const std::vector<std::string>& options, int rows,
                      const std::vector<std::string>& environment = {});
// Ends the server (and zemlar with it) and removes the folder.
void tmux_stop(TmuxZemlar* t);
// The pane's text, a row a line; with attributes as SGR sequences.
std::string tmux_screen(const TmuxZemlar& t);
std::string tmux_screen_attributes(const TmuxZemlar& t);
// One row of the pane's text (0 is the top), trailing blanks cut.
std::string tmux_row(const TmuxZemlar& t, int row);
// The pane's title, as the program's host terminal set it.
std::string tmux_title(const TmuxZemlar& t);
// Waits until the pane shows the text (or, for tmux_wait_title, the title
// holds it); false when it did not within the time.
bool tmux_wait(const TmuxZemlar& t, const std::string& text, int milliseconds = 10000);
bool tmux_wait_title(const TmuxZemlar& t, const std::string& text, int milliseconds = 10000);
// Waits until the pane no longer shows the text.
bool tmux_wait_gone(const TmuxZemlar& t, const std::string& text, int milliseconds = 10000);
// Keys by tmux's names ("Enter", "Up", "C-]") or as literal text.
void tmux_keys(const TmuxZemlar& t, const std::vector<std::string>& keys);
void tmux_text(const TmuxZemlar& t, const std::string& text);
// The pane resized to `rows` rows (80 columns).
void tmux_resize(const TmuxZemlar& t, int rows);
// The pane's process has ended (zemlar and what ran after it).
bool tmux_ended(const TmuxZemlar& t);

}  // namespace e2e
