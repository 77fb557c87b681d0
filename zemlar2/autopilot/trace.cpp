/*
 * Turns the events of a run into lines of text for the trace. The callbacks stand in one table,
 * which trace_watch hands to the run's watchers. A command's line is put together in a buffer of
 * fixed size and written whole; its source line comes last, so it is the first thing lost when the
 * line is too long. The trace is flushed where the run waits, hands over or ends.
 */
#include "zemlar2/autopilot/trace.h"

#include <cstring>

#include "platform/trace.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/autopilot/run_events.h"
#include "zemlar2/screen/format.h"

namespace zemlar2 {

namespace {

// A line: index, key, two quoted texts of 129 characters at four bytes each
// at worst, the result, the next index and the source line.
constexpr size_t kTraceLineBytes = 1200;

// The text has no ending zero until the first append; length says how much of it is filled.
struct Line {
    char text[kTraceLineBytes];
    size_t length = 0;
};

void append(Line& line, const char* text) {
    size_t n = std::strlen(text);
    // The last byte stays for the zero: at length 1195 a text of 10 characters is cut to 4.
    if (line.length + n >= kTraceLineBytes) n = kTraceLineBytes - 1 - line.length;
    std::memcpy(line.text + line.length, text, n);
    line.length += n;
    line.text[line.length] = 0;
}

// A text in double quotes, with what would not read plainly escaped.
void append_quoted(Line& line, const char* text) {
    append(line, " \"");
    for (const char* p = text; *p; ++p) {
        char piece[8];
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
            // Control characters and bytes from 0x7F up become two hex digits, so 27 is written as
            // \x1b.
            format_into(piece, sizeof piece, "\\x%02x", c);
        } else {
            piece[0] = static_cast<char>(c);
            piece[1] = 0;
        }
        append(line, piece);
    }
    append(line, "\"");
}

void append_argument(Line& line, const ArgumentSeen& a) {
    if (a.kind == shared::ArgKind::narg) return;
    // A text is shown whatever the argument's kind; the number is written only when there is none.
    if (a.text != nullptr) {
        append_quoted(line, a.text);
        return;
    }
    char number[8];
    format_into(number, sizeof number, " %u", a.value);
    append(line, number);
}

void append_source_line(Line& line, uint16_t source_line) {
    if (source_line == 0) return;
    char where[16];
    format_into(where, sizeof where, " ; line %u", source_line);
    append(line, where);
}

void run_started(uint16_t pc, const char* script) {
    char line[64];
    if (script[0] != 0)
        format_into(line, sizeof line, "run of AUTO.$$$ from %u (%s)", pc, script);
    else
        format_into(line, sizeof line, "run of AUTO.$$$ from %u", pc);
    platform::trace_write(line);
}

void command_ran(const CommandRan& c) {
    Line line;
    char part[32];
    format_into(part, sizeof part, "%5u %s", c.index, c.key);
    append(line, part);
    append_argument(line, c.arguments[0]);
    append_argument(line, c.arguments[1]);
    // The result is written only for a command that ran, but where the run goes next is written
    // either way.
    if (c.ran) {
        format_into(part, sizeof part, " = %u", c.result);
        append(line, part);
    }
    if (c.next < 0)
        format_into(part, sizeof part, " -> end");
    else
        format_into(part, sizeof part, " -> %u", static_cast<uint16_t>(c.next));
    append(line, part);
    append_source_line(line, c.source_line);
    platform::trace_write(line.text);
}

void run_waits() {
    // A wait can last long, so the lines so far are flushed as it begins.
    platform::trace_flush();
}

void run_hands_over(const char* command, uint16_t resume_pc) {
    (void)command;
    char line[64];
    format_into(line, sizeof line, "hand-over: the run goes on at %u after the command", resume_pc);
    platform::trace_write(line);
    platform::trace_flush();
}

void run_ended(const RunEnd& end) {
    Line line;
    append(line, "end: ");
    char words[128];
    describe_run_end(end, words, sizeof words);
    append(line, words);
    if (end.at >= 0) append_source_line(line, end.source_line);
    platform::trace_write(line.text);
    platform::trace_flush();
}

// The functions are matched to the fields by position, so their order has to follow RunWatcher.
// The table is static because watch_runs is given its address.
constexpr RunWatcher kTraceWatcher = {run_started, command_ran, run_waits, run_hands_over,
                                      run_ended};

}  // namespace

bool trace_enabled() {
    return platform::trace_on();
}

void trace_watch() {
    watch_runs(&kTraceWatcher);
}

}  // namespace zemlar2
