// The machine for one fuzz input: a fresh data segment with the DEFAULT
// setup, the virtual clock, the console model, an emptied drive A: and port
// B on a scripted line whose far end plays bytes from the input. Runs are
// bounded by virtual time, so no input can run long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/support/checks.h"

namespace fuzzing {

// Fresh program state, drive A: emptied, port B programmed on a scripted line
// with a silent peer.
void fresh_machine();
// The host folder of drive A:.
const std::string& drive_folder();
// Writes a host file of drive A:.
void write_drive_file(const std::string& name, const uint8_t* bytes, size_t size);

// The far end plays a script of records, each [wait][length][bytes...]: the
// bytes arrive wait hundredths after the first byte we send once the record
// before went out (or after 3 s of our silence, so a quiet program still
// gets them). A wait with bit 7 set makes the bytes keys typed on the
// keyboard instead (each byte one key), wait hundredths (bits 0-6) after
// the record before, whatever the line does.
void play_peer(const uint8_t* script, size_t size);
// Everything we transmitted during the run.
const std::string& sent_to_peer();

// Runs call until it returns, limit hundredths of virtual time pass, or
// 15 s pass after the script's last record went out;
// messages waiting for ESC are answered, a question to keep trying with N.
// False when the limit ended it.
// idle_check, when given, is made every few idle hundredths of the run.
bool run_bounded(const std::function<void()>& call, uint64_t limit_hundredths,
                 void (*idle_check)() = nullptr);
// Runs ZEMLAR2 itself with the arguments (argv[0] included) until it ends
// (DOS end of process) or the limit passes; true when it ended. With
// ZEMLAR_FUZZ_KEEP_FILES=FOLDER set, the drive's files are copied there
// afterwards (how seeds such as a ZEMLAR.SAV are made).
bool run_program(const std::vector<const char*>& argv, uint64_t limit_hundredths,
                 void (*idle_check)() = nullptr);
// Ends the run in progress (from a hook of a target), as the limit does.
[[noreturn]] void end_run();

// An input made of a file and a peer script: two bytes (low first) give the
// file's length, the file follows, the script is the rest.
struct FileAndScript {
    const uint8_t* file;
    size_t file_size;
    const uint8_t* script;
    size_t script_size;
};
FileAndScript split_file_and_script(const uint8_t* data, size_t size);

// A start of ZEMLAR2 on a file left in the folder: the input's file is
// written under the name, its script played, and the program run for 30 s
// of virtual time with the session image checked throughout. A file longer
// than read_size (the program reads no further) adds the argument.
void start_on_file(const uint8_t* data, size_t size, const char* name, size_t read_size,
                   const char* argument);

// No file this system runs or restores by itself (ZEMLAR.BAT, ZEMLAR.SAV,
// ZEMLAR.CNF, AUTO.$$$, *.RDY) is on the drive: for runs whose only input is
// what a remote sent.
void check_no_reserved_files();

// The session image holds no address outside its segment (the rings, the
// save buffer, the send buffer's position while it counts, the state
// block's address) and the console's cursor is on the screen.
void check_session_image();

}  // namespace fuzzing
