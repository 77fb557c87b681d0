/*
 * Builds the trace line of a command in one buffer shared by the whole file. trace_begin empties
 * the buffer and puts in the index, key and arguments; trace_end adds the outcome and hands the
 * finished line to the platform's trace. The calls therefore have to come in pairs, since a second
 * trace_begin drops a line that was not ended.
 */
#include "zemlar2/autopilot/trace.h"

#include <cstring>

#include "platform/trace.h"
#include "shared/command_table.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/screen/format.h"
#include "zemlar2/startup/data_segment.h"

namespace zemlar2 {

namespace {

// A line: index, key, two quoted texts of 129 characters at four bytes each
// at worst, the result and the next index.
constexpr size_t kTraceLineBytes = 1200;
char pending[kTraceLineBytes];
// Stays below kTraceLineBytes, with a NUL standing at this position after each append.
size_t pending_length = 0;

// Cuts the text to what fits and keeps a byte for the NUL: with 1195 bytes pending, at most 4 more
// go in.
void append(const char* text) {
    size_t n = std::strlen(text);
    if (pending_length + n >= kTraceLineBytes) n = kTraceLineBytes - 1 - pending_length;
    std::memcpy(pending + pending_length, text, n);
    pending_length += n;
    pending[pending_length] = 0;
}

// A text in double quotes, with what would not read plainly escaped.
void append_quoted(const char* text) {
    append(" \"");
    for (const char* p = text; *p; ++p) {
        char piece[8];
        // Unsigned, so that bytes from 0x80 up count as large values in the range test and print
        // as two hex digits.
        auto c = static_cast<uint8_t>(*p);
        if (c == '"' || c == '\\') {
            format_into(piece, sizeof piece, "\\%c", c);
        } else if (c == '\r') {
            format_into(piece, sizeof piece, "\\r");
        } else if (c == '\n') {
            format_into(piece, sizeof piece, "\\n");
        } else if (c == '\t') {
            format_into(piece, sizeof piece, "\\t");
        } else if (c < 0x20 || c >= 0x7F) {
            format_into(piece, sizeof piece, "\\x%02x", c);
        } else {
            piece[0] = static_cast<char>(c);
            piece[1] = 0;
        }
        append(piece);
    }
    append("\"");
}

// Text kinds carry a segment address, so the text is fetched through argument_text; the other
// kinds print the value itself as a number. A narg argument leaves no mark in the line.
void append_argument(shared::ArgKind kind, uint16_t value) {
    if (kind == shared::ArgKind::narg) return;
    if (kind == shared::ArgKind::sarg || kind == shared::ArgKind::oops) {
        char text[kExpandedTextMax + 1];
        argument_text(value, text);
        append_quoted(text);
        return;
    }
    char number[8];
    format_into(number, sizeof number, " %u", value);
    append(number);
}

}  // namespace

bool trace_enabled() {
    return platform::trace_on();
}

void trace_run_start() {
    char line[48];
    format_into(line, sizeof line, "run of AUTO.$$$ from %u", exec_header().pc);
    platform::trace_write(line);
}

void trace_begin(uint16_t pc, const shared::ExecCommand& command) {
    const SessionImage& s = session();
    pending_length = 0;
    pending[0] = 0;
    const char* key = shared::command_key(command.group, command.operation);
    char head[24];
    format_into(head, sizeof head, "%5u %s", pc, key ? key : "???");
    append(head);
    append_argument(shared::exec_arg1_kind(command), s.arg1_value);
    append_argument(shared::exec_arg2_kind(command), s.arg2_value);
}

void trace_end(uint16_t result, int32_t next) {
    char tail[32];
    // A negative next means that the run is over: result 1 gives " = 1 -> end", while a next of 12
    // gives " = 1 -> 12".
    if (next < 0)
        format_into(tail, sizeof tail, " = %u -> end", result);
    else
        format_into(tail, sizeof tail, " = %u -> %u", result, static_cast<uint32_t>(next));
    append(tail);
    platform::trace_write(pending);
}

}  // namespace zemlar2
