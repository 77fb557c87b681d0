// The run's view of the execution file: the window read, the arguments a
// command gets, string expansion, and the parameters, counters, flags and
// line table of the state block.
#include <cstring>

#include "platform/dos.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/format.h"
#include "zemlar2/screen/text.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/state/data_segment.h"

namespace zemlar2 {

namespace {

using shared::AreaWindow;
using shared::ExecHeader;

// A reference in a text: "/P(n)", "/L(n)" or "/C(n)".
constexpr int kReferenceLength = 5;
// Replacements one expansion makes at most: a text that brings its own
// reference back (a parameter that holds a reference to itself) stops here.
constexpr int kMostReplacements = 64;

// The longest stored line read at once.
constexpr uint16_t kStoredLineBytes = 130;

// The read routine that the state block names: the window read.
using WindowReader = uint8_t* (*)(AreaWindow&, uint16_t, uint16_t, uint8_t*);
constexpr WindowReader kReadRoutines[] = {nullptr, read_window};

// The state block holds a number, not an address. A number past the table, or one with an empty
// entry such as 0, gives read_window, so a reader is found for whatever the header holds.
WindowReader reader_of(const ExecHeader& h) {
    uint16_t routine = h.read_routine;
    return routine < sizeof kReadRoutines / sizeof kReadRoutines[0] && kReadRoutines[routine]
               ? kReadRoutines[routine]
               : read_window;
}

// Fills the window's whole buffer from offset on. loaded moves only on success; after a failure
// the buffer may already be changed, so the caller has to mark the window as not loaded.
bool reload(AreaWindow& w, uint16_t offset) {
    const ExecHeader& h = exec_header();
    uint8_t* buffer = segment_span(w.buffer, w.size);
    if (buffer == nullptr) return false;
    // The remote is held during the disk access. No return may come between here and
    // release_remote, or the hold would stay.
    hold_remote(kHoldDiskWrite, 0);
    const uint32_t at = uint32_t{w.area_offset} + offset;
    platform::DosSeekResult sought =
        platform::dos_seek(h.file_ref, static_cast<int32_t>(at), platform::SeekOrigin::start);
    bool ok = sought.ok();
    if (ok) {
        platform::DosResult got = platform::dos_read(h.file_ref, buffer, w.size);
        ok = got.ok();
        // What lies past the end of the file reads as zeros, never as what
        // the buffer held before.
        if (ok) std::memset(buffer + got.value, 0, w.size - got.value);
    }
    release_remote(kHoldDiskWrite);
    if (ok) w.loaded = offset;
    return ok;
}

// Replaces the reference at position at of the buffer by text, cut to the
// longest expanded text.
void replace_reference(char* buffer, int at, const char* text) {
    // The result is built apart because a text longer than its reference would overwrite the tail
    // before it was read. For example, "A/P(1)B" with at 1 and text "XYZ" becomes "AXYZB".
    char result[kExpandedTextMax + 1];
    size_t n = 0;
    auto append = [&](const char* from, size_t length) {
        while (length-- > 0 && *from && n < kExpandedTextMax) result[n++] = *from++;
    };
    append(buffer, static_cast<size_t>(at));
    append(text, std::strlen(text));
    const char* after = buffer + at + kReferenceLength;
    append(after, std::strlen(after));
    result[n] = 0;
    std::memcpy(buffer, result, n + 1);
}

// The text that a reference with letter and digit stands for, into out.
void reference_text(char letter, uint16_t n, char* out) {
    // Set first, so that a parameter without a slot or a line that cannot be read stands for an
    // empty text, and its reference simply disappears.
    out[0] = 0;
    if (letter == 'P') {
        if (const char* slot = parameter_slot(n)) copy_segment_text(segment_address(slot), out, 80);
    } else if (letter == 'C') {
        format_into(out, kExpandedTextMax + 1, "%u", counter_value(n));
    } else {
        uint16_t m = counter_value(n);
        if (m < exec_header().line_count) (void)read_stored_line(m, out);
    }
}

}  // namespace

std::array<AreaWindow*, 5> exec_windows(ExecHeader& h) {
    return {&h.parameter_window, &h.line_table_window, &h.command_window, &h.string_window,
            &h.line_store_window};
}

// Returns a pointer into the window's buffer and reads the file only when the buffer does not hold
// the whole range. With 512 bytes loaded from 1000, offset 1400 and length 100 are served from
// memory, while offset 1450 ends at 1550 and reloads from 1450. The pointer holds only until the
// next reload of the same window. A failed read ends the run and gives null.
uint8_t* read_window(AreaWindow& w, uint16_t offset, uint16_t length, uint8_t* destination) {
    // In 16 bits, 65500 + 100 would wrap to 64 and look as if it were loaded.
    const uint32_t end = uint32_t{offset} + length;
    if (w.loaded == shared::kNotLoaded || offset < w.loaded || uint32_t{w.loaded} + w.size < end) {
        if (length > w.size || !reload(w, offset)) {
            show_message(1, "Can't read execution file");
            w.loaded = shared::kNotLoaded;
            end_run_for(RunEndReason::invalid_file, "it cannot be read");
            return nullptr;
        }
    }
    uint8_t* data = segment_span(static_cast<uint16_t>(w.buffer + (offset - w.loaded)), length);
    if (data == nullptr) return nullptr;
    if (destination) std::memcpy(destination, data, length);
    return data;
}

// Texts come back as the segment address of the one expansion buffer, so expanding a second string
// overwrites the first: copy the first out before asking for the next. For targ the stored value
// is not used.
uint16_t argument_value(uint8_t kind, uint16_t stored) {
    switch (static_cast<shared::ArgKind>(kind)) {
        case shared::ArgKind::carg:
            return counter_value(stored);
        case shared::ArgKind::targ:
            return exec_header().default_time;
        case shared::ArgKind::farg:
            return flag_value(stored);
        case shared::ArgKind::sarg:
        case shared::ArgKind::oops:
            return expand_string(stored);
        default:
            return stored;
    }
}

uint16_t expand_string(uint16_t offset) {
    ExecHeader& h = exec_header();
    char* buffer = expansion_text();
    buffer[0] = 0;
    uint8_t length = 0;
    if (!read_window(h.string_window, offset, 1, &length)) return segment_address(buffer);
    // A damaged length never runs past the buffer.
    if (length > kExpandedTextMax) length = kExpandedTextMax;
    // One byte more than the text is read, and the ending zero then takes its place.
    if (!read_window(exec_header().string_window, static_cast<uint16_t>(offset + 1),
                     static_cast<uint16_t>(length + 1), reinterpret_cast<uint8_t*>(buffer)))
        buffer[0] = 0;
    buffer[length] = 0;
    for (int replaced = 0; replaced < kMostReplacements; ++replaced) {
        // Each round searches again from the front, /P before /L before /C, so references that an
        // inserted text brings along are replaced too. With parameter 1 holding "N/C(2)" and
        // counter 2 at 7, "/P(1)" becomes "N/C(2)" and then "N7".
        int at = find_pattern(buffer, "/P(?)");
        if (at < 0) at = find_pattern(buffer, "/L(?)");
        if (at < 0) at = find_pattern(buffer, "/C(?)");
        if (at < 0) break;
        char digit = buffer[at + 3];
        // The next search would find this same reference again, so replacing ends here and any
        // others stay in the text as they are.
        if (digit < '0' || digit > '9') break;
        char letter = buffer[at + 1];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
        char text[kExpandedTextMax + 1];
        reference_text(letter, static_cast<uint16_t>(digit - '0'), text);
        replace_reference(buffer, at, text);
    }
    return segment_address(buffer);
}

char* expansion_text() {
    return reinterpret_cast<char*>(exec_header().expansion_buffer);
}

char* argument_text(uint16_t value, char* out) {
    copy_segment_text(value, out, kExpandedTextMax);
    return out;
}

// The pointer leads into the parameter window's buffer, so a caller can write the parameter
// through it, but only until that window is reloaded. It is null for n above 9, for a parameter
// without a slot and after a failed read.
char* parameter_slot(uint16_t n) {
    ExecHeader& h = exec_header();
    if (n > 9 || h.parameter_map[n] == shared::kNoSlot) return nullptr;
    uint16_t offset = static_cast<uint16_t>(h.parameter_map[n] * shared::kParameterSlotSize);
    uint8_t* slot = reader_of(h)(h.parameter_window, offset, shared::kParameterSlotSize, nullptr);
    return reinterpret_cast<char*>(slot);
}

uint16_t counter_value(uint16_t n) {
    return n < 10 ? static_cast<uint16_t>(exec_header().counters[n]) : 0;
}

void set_counter(uint16_t n, uint16_t value) {
    if (n < 10) exec_header().counters[n] = value;
}

uint8_t flag_value(uint16_t n) {
    return n < 10 ? exec_header().flags[n] : 0;
}

void set_flag(uint16_t n, uint8_t value) {
    if (n < 10) exec_header().flags[n] = value;
}

// An index past the table and a failed read both give kNoLine, so callers have one case to test.
// Words are stored low byte first: 0x34, 0x12 is 0x1234.
uint16_t line_table_word(uint16_t i) {
    ExecHeader& h = exec_header();
    if (i >= shared::kLineTableEntries) return shared::kNoLine;
    uint8_t word[2];
    if (!reader_of(h)(h.line_table_window, static_cast<uint16_t>(i * 2), 2, word))
        return shared::kNoLine;
    return static_cast<uint16_t>(word[0] | word[1] << 8);
}

void set_line_table_word(uint16_t i, uint16_t value) {
    ExecHeader& h = exec_header();
    if (i >= shared::kLineTableEntries) return;
    // With no destination the reader gives the place in the buffer itself, and the word is changed
    // there; the file is not written here.
    uint8_t* word = reader_of(h)(h.line_table_window, static_cast<uint16_t>(i * 2), 2, nullptr);
    if (word == nullptr) return;
    word[0] = static_cast<uint8_t>(value);
    word[1] = static_cast<uint8_t>(value >> 8);
}

bool read_stored_line(uint16_t i, char* out) {
    out[0] = 0;
    uint16_t at = line_table_word(i);
    if (at == shared::kNoLine) return false;
    ExecHeader& h = exec_header();
    // The line's length is not known here, so 130 bytes are asked for. Near the end of the file
    // reload fills the rest with zeros, so the last line can be read the same way.
    uint8_t* line = read_window(h.line_store_window, at, kStoredLineBytes, nullptr);
    if (line == nullptr) return false;
    copy_segment_text(segment_address(line), out, kStoredLineBytes - 1);
    return true;
}

}  // namespace zemlar2
