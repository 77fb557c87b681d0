// Runs the program in-process as a user would meet it: the console model as
// the screen, keys typed when the screen shows what a step waits for, the
// virtual clock, and a temporary folder as drive A:.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testing_zemlar {

// One step of a session: wait until the screen holds wait_for (any row),
// then type the keys (each character one key; "\x1b" is ESC; a group such as
// "\x1bS" for f1 can be given with Key()).
struct Step {
    std::string wait_for;
    std::vector<std::string> keys;
    std::function<void()> action = nullptr;  // run when the text shows, before the keys
};

// A key sequence from plain text, one key per character.
std::vector<std::string> Typed(const std::string& text);
// One key whose bytes arrive as one group (a function key).
std::vector<std::string> Key(const std::string& group);

struct Drive {
    std::string folder;  // a fresh temporary folder, mapped as A:
};

// A fresh temporary folder mapped as drive A: (and made the default drive).
Drive make_drive();
// Writes and reads host files of the drive.
void write_file(const Drive& drive, const std::string& name, const std::string& bytes);
std::string read_file(const Drive& drive, const std::string& name);
bool file_exists(const Drive& drive, const std::string& name);

// How a run ended.
struct RunResult {
    bool ended = false;               // the program ended through DOS end of process
    bool stopped = false;             // a stop signal stopped the machine
    bool stuck = false;               // a step's text never appeared
    std::string stuck_on;             // the text that was awaited
    std::vector<std::string> screen;  // the 25 rows at the end
};

// Runs ZEMLAR2 with the arguments (argv[0] included) through the steps; after
// the last step it runs until idle for idle_hundredths of virtual time.
RunResult run_program(const std::vector<std::string>& argv, const std::vector<Step>& steps,
                      int idle_hundredths = 200);

// Calls a piece of the program with the keys typed; false when it was still
// waiting for more keys after they ran out (it is then abandoned).
bool call_with_keys(const std::vector<std::string>& keys, const std::function<void()>& call);
// The same with steps that wait for the screen (false when stuck or waiting).
bool call_with_steps(const std::vector<Step>& steps, const std::function<void()>& call);
// A fresh data segment with the DEFAULT setup, as after a fresh start.
void fresh_program_state();

// Throws away keys a run did not take, so they are not left for the next one.
void drain_keys();

// The screen as text rows.
std::vector<std::string> screen_rows();
bool screen_contains(const std::string& text);
std::string console_row(int row);

}  // namespace testing_zemlar
