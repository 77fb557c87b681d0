// Reading the script into lines, and the work at the end of the script.
#include <cstdio>
#include <cstring>

#include "zemcomp/compiler.h"

namespace zemcomp {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCtrlZ = 26;
constexpr int kDotsPerRow = 50;

// The default error exit, compiled as if it stood at the end of the script.
constexpr const char* kDefaultErrorExit[] = {
    "PROMPT(\"/NDefault error exit (Label(99))/N\")",
    "HANGUP()",
    "EXIT(NO)",
};

std::string format_line_message(const char* format, int a, int b = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

void end_line(Compilation* c) {
    ++c->lines_read;
    c->console += '.';
    if (c->lines_read % kDotsPerRow == 0) c->console += '\n';
    compile_line(c, c->lines_read, c->line);
    c->line.clear();
}

}  // namespace

void compile_begin(Compilation* c, const CommandTable* table) {
    *c = Compilation{};
    c->table = table;
    for (int& label : c->labels) label = -1;
    std::memset(c->parameter_map, shared::kNoSlot, sizeof c->parameter_map);
    // Parameter 9 always holds slot 0.
    assign_parameter(c, 9);
}

// A line ends at CR, at a LF that does not follow a CR (a script from a
// Unix editor), and at the end of the script: the LF of a CR LF pair is
// skipped, so a DOS script reads as it always did.
void compile_feed(Compilation* c, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count && compile_reading(*c); ++i) {
        const uint8_t b = bytes[i] & 0x7F;
        const bool pair = b == kLf && c->after_cr;
        c->after_cr = b == kCr;
        if (b == kCr || (b == kLf && !pair)) {
            end_line(c);
        } else if (b == kCtrlZ) {
            if (!c->line.empty()) end_line(c);
            c->end_of_source = true;
        } else if (pair) {
            // The LF of a CR LF pair.
        } else if (c->line.size() == kMaxLineLength) {
            c->fatal = format_line_message("Line %d too long.", c->lines_read + 1);
        } else {
            c->line += static_cast<char>(b);
        }
    }
}

bool compile_reading(const Compilation& c) {
    return !c.end_of_source && c.fatal.empty();
}

CompileStatus compile_finish(Compilation* c) {
    // A last line without a line end is a line all the same.
    if (c->fatal.empty() && !c->line.empty()) end_line(c);
    c->line.clear();
    if (!c->fatal.empty()) return CompileStatus::fatal;

    if (c->labels[kErrorLabel] < 0) {
        c->labels[kErrorLabel] = static_cast<int>(c->commands.size());
        for (const char* line : kDefaultErrorExit) {
            compile_line(c, c->lines_read, line);
            if (!c->fatal.empty()) return CompileStatus::fatal;
        }
    }
    if (c->any_error) return CompileStatus::errors;

    for (CommandEntry& entry : c->commands) {
        if (!entry.target_is_label) continue;
        const uint16_t label = entry.record.target;
        if (label >= kLabelCount || c->labels[label] < 0) {
            c->fatal = format_line_message("Reference to undefined label %d in line %d", label,
                                           entry.line);
            return CompileStatus::fatal;
        }
        entry.record.target = static_cast<uint16_t>(c->labels[label]);
        entry.target_is_label = false;
    }
    // A parameter named after the last command or string may still push it over.
    if (!fits_in_exec_file(c, c->lines_read, 0, 0)) return CompileStatus::fatal;
    return CompileStatus::ok;
}

CompileStatus compile_text(Compilation* c, const CommandTable* table, const std::string& script) {
    compile_begin(c, table);
    compile_feed(c, reinterpret_cast<const uint8_t*>(script.data()), script.size());
    return compile_finish(c);
}

void assign_parameter(Compilation* c, int n) {
    if (n < 0 || n >= shared::kParameterSlots) return;
    if (c->parameter_map[n] == shared::kNoSlot) c->parameter_map[n] = c->parameter_count++;
}

bool fits_in_exec_file(Compilation* c, int line_number, uint32_t more_commands,
                       uint32_t more_string_bytes) {
    const shared::ExecLayout layout = shared::exec_layout(
        c->parameter_count, static_cast<uint32_t>(c->commands.size()) + more_commands,
        c->string_bytes + more_string_bytes);
    if (layout.line_store <= shared::kExecFileLimit) return true;
    if (c->fatal.empty())
        c->fatal = format_line_message(
            "Script too large: its execution file would exceed 65535 bytes (line %d)", line_number);
    return false;
}

}  // namespace zemcomp
