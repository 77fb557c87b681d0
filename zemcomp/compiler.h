// The script compiler: source bytes in, command records, string entries and
// the header's script-dependent fields out. Works on plain memory; the program
// around it (files, console) feeds it the script and prints what it says.
//
// Use: compile_begin, compile_feed for every piece of the script while
// compile_reading is true, then compile_finish. Everything meant for the
// console (progress dots, error reports) collects in Compilation::console;
// the caller prints it and clears it whenever it likes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/exec_file.h"
#include "zemcomp/table_load.h"

namespace zemcomp {

// Labels 0-99; 98 is the escape label, 99 the error label.
constexpr int kLabelCount = 100;
constexpr int kEscapeLabel = 98;
constexpr int kErrorLabel = 99;
// Longest source line; one more character is fatal.
constexpr size_t kMaxLineLength = 127;

// One command of the script, in order.
struct CommandEntry {
    int line;                    // source line it came from
    shared::ExecCommand record;  // the record as it will be written
    bool target_is_label;        // target still names a label, not a command index
};

// Where a compilation ends.
enum class CompileStatus {
    ok,      // the image may be written
    errors,  // errors were reported on the console; write nothing
    fatal,   // Compilation::fatal holds the message; write nothing
};

// All state of one compilation.
struct Compilation {
    const CommandTable* table = nullptr;
    std::vector<CommandEntry> commands;
    int labels[kLabelCount];           // command index, -1 = undeclared
    std::vector<std::string> strings;  // each literal's bytes, in order
    uint32_t string_bytes = 0;         // S: size of the string area
    uint8_t parameter_map[shared::kParameterSlots];
    uint8_t parameter_count = 0;  // P
    int last_error_line = 0;
    bool any_error = false;
    std::string fatal;  // set once a fatal error ended the compilation

    // Source reader.
    std::string line;  // current line as read, bit 7 cleared
    int lines_read = 0;
    bool end_of_source = false;  // Ctrl-Z seen
    bool after_cr = false;       // the last byte read was a CR

    std::string console;  // text for the console, not yet printed
};

// Prepares a compilation with the given table (which must outlive it).
void compile_begin(Compilation* c, const CommandTable* table);
// Feeds script bytes; lines are translated as they complete.
void compile_feed(Compilation* c, const uint8_t* bytes, size_t count);
// True while more script bytes are wanted (no Ctrl-Z, no fatal error yet).
bool compile_reading(const Compilation& c);
// Ends the script: default error exit, label resolution.
[[nodiscard]] CompileStatus compile_finish(Compilation* c);
// Whole script in one call (tests and small callers).
[[nodiscard]] CompileStatus compile_text(Compilation* c, const CommandTable* table,
                                         const std::string& script);

// Translates one line (internal to the compiler; exposed for the reader).
void compile_line(Compilation* c, int line_number, const std::string& line);
// Gives parameter n (0-9) its slot if it has none.
void assign_parameter(Compilation* c, int n);
// Checks that the compiled file would still fit its 16-bit offsets; sets the
// fatal message (with the line) and returns false when it would not.
bool fits_in_exec_file(Compilation* c, int line_number, uint32_t more_commands,
                       uint32_t more_string_bytes);

// The execution file in the three parts that are written one after another.
struct ExecImage {
    std::vector<uint8_t> head;      // header, line table and parameter area
    std::vector<uint8_t> commands;  // the command records
    std::vector<uint8_t> strings;   // the string entries
};

// Lays out the file of a compilation that ended ok. False (and nothing built)
// when the file would exceed what 16-bit offsets can address.
[[nodiscard]] bool build_exec_image(const Compilation& c, ExecImage* image);
// The three parts one behind the other.
std::vector<uint8_t> exec_image_bytes(const ExecImage& image);
// The source map of the image (shared/source_map.h): the line of each
// command; script_name goes into its header.
std::vector<uint8_t> source_map_bytes(const Compilation& c, const ExecImage& image,
                                      const std::string& script_name);

}  // namespace zemcomp
