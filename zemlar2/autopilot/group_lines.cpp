// Command groups 4 and 5: the stored lines and storing them.
#include <cstdlib>

#include "zemlar2/autopilot/groups.h"
#include "zemlar2/autopilot/input_file.h"
#include "zemlar2/autopilot/line_store.h"
#include "zemlar2/autopilot/questions.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/disks/directory.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/display.h"
#include "zemlar2/terminal/save_file.h"

namespace zemlar2 {

namespace {

enum StoredLineOperation : uint8_t { kLsi = 0, kSho = 1, kCle = 2, kLit = 3 };
enum StoringLineOperation : uint8_t { kSli = 0, kLdi = 1, kKli = 2, kRli = 3 };

// SHO: count lines from first, up to the first that is not there.
void show_lines(uint16_t first, uint16_t count) {
    char* line = expansion_text();
    line[kExpandedTextMax] = 0;
    for (uint16_t i = first; count > 0 && i < shared::kLineTableEntries; ++i, --count) {
        if (!read_stored_line(i, line)) break;
        screen_printf("%3d:%s\n", i, line);
    }
}

// CLE: the lines from first on are forgotten; their bytes stay used.
void forget_lines_from(uint16_t first) {
    shared::ExecHeader& h = exec_header();
    if (first >= h.line_count) return;
    for (uint16_t i = first; i < h.line_count; ++i) set_line_table_word(i, shared::kNoLine);
    h.line_count = static_cast<uint8_t>(first);
}

// LDI: the paths of the files matching pattern, stored in the order found.
uint16_t store_directory(const char* pattern, uint16_t counter) {
    // The directory table lies in the save-file memory: what it holds goes first.
    (void)save_flush();
    uint16_t table_bytes = 0;
    DirEntry* table = save_buffer_table(&table_bytes);
    const int found = table ? std::abs(read_directory(pattern, table, table_bytes)) : 0;
    set_counter(counter, static_cast<uint16_t>(found));
    for (int i = 0; i < found && !line_store_full(); ++i) {
        char path[kDirEntryPathBytes];
        if (!line_store_append(dir_entry_path(&table[i], path))) return 0;
    }
    return found != 0;
}

// KLI: a line typed by the user; ESC stores nothing.
uint16_t store_typed_line(const char* prompt) {
    char* answer = expansion_text();
    if (!question_line(prompt, answer)) return 1;
    return static_cast<uint16_t>(line_store_append(answer));
}

// RLI: count lines of the input file (0: until an empty line or a full
// store), after the line holding pattern when one is given.
uint16_t store_input_lines(uint16_t count, const char* pattern) {
    if (exec_header().input_file == 0) return 0;
    if (pattern[0] != 0 && !read_input_line(pattern)) return 0;
    uint16_t left = count != 0 ? count : shared::kLineTableEntries - exec_header().line_count;
    const char* line = expansion_text();
    for (; left > 0; --left) {
        if (!read_input_line("")) break;
        if (count == 0 && line[0] == 0) break;
        // Lines past a full store are read and passed over.
        if (line_store_full()) continue;
        if (!line_store_append(line)) return 0;
    }
    return 1;
}

uint16_t storing_operation(uint8_t operation, uint16_t arg1, uint16_t arg2) {
    char text[kExpandedTextMax + 1];
    switch (operation) {
        case kSli:
            argument_text(arg1, text);
            return static_cast<uint16_t>(line_store_append(text));
        case kLdi:
            argument_text(arg1, text);
            return store_directory(text, arg2);
        case kKli:
            argument_text(arg1, text);
            return store_typed_line(text);
        case kRli:
            argument_text(arg2, text);
            return store_input_lines(arg1, text);
        default:
            return 1;
    }
}

}  // namespace

uint16_t run_stored_line_group() {
    const SessionImage& s = session();
    const uint16_t arg1 = s.arg1_value;
    switch (s.current_operation) {
        case kLsi:
            set_counter(arg1, exec_header().line_count);
            return 1;
        case kSho:
            show_lines(arg1, s.arg2_value);
            return 1;
        case kCle:
            forget_lines_from(arg1);
            return 1;
        case kLit:
            return line_table_word(arg1) != shared::kNoLine;
        default:
            return 1;
    }
}

uint16_t run_storing_line_group() {
    const SessionImage& s = session();
    uint16_t result = 0;
    if (line_store_seek())
        result = storing_operation(s.current_operation, s.arg1_value, s.arg2_value);
    line_store_forget_window();
    return result;
}

}  // namespace zemlar2
