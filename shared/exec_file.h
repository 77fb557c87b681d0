// The execution file: the compiled autopilot script and, at the same time, the
// interpreter's state block. The compiler writes it and the interpreter reads
// and rewrites it byte for byte, so every record here is made of single bytes
// and shared::Le16 words and has the same layout on every host.
//
// File layout, with no gaps:
//   0                      ExecHeader (226 bytes)
//   226                    line table: 128 words, 0xFFFF = no line
//   482                    parameter area: P slots of 81 bytes (1 <= P <= 10)
//   482 + 81P              command area: N ExecCommand records of 9 bytes
//   behind the commands    string area: S bytes of ExecString entries
//   behind the strings     line store, empty when compiled
// Every offset is a 16-bit word, so the whole file holds at most 65535 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/le.h"

namespace shared {

// A window of the interpreter on one area of the file.
struct AreaWindow {
    Le16 buffer;       // in-memory address of the window; run time only
    Le16 size;         // bytes the window holds
    Le16 area_offset;  // file offset of the area's first byte
    Le16 loaded;       // area offset of the window's first byte, kNotLoaded = empty
};
static_assert(sizeof(AreaWindow) == 8);
static_assert(offsetof(AreaWindow, buffer) == 0);
static_assert(offsetof(AreaWindow, size) == 2);
static_assert(offsetof(AreaWindow, area_offset) == 4);
static_assert(offsetof(AreaWindow, loaded) == 6);

// Window marker for "nothing loaded"; every window on disk carries it.
constexpr uint16_t kNotLoaded = 0xFFFF;
// Size of the command, string and line store windows.
constexpr uint16_t kAreaWindowSize = 1000;

// The state block at the start of the file.
struct ExecHeader {
    AreaWindow command_window;      // on the command area
    AreaWindow parameter_window;    // on the parameter area (always all of it)
    AreaWindow string_window;       // on the string area
    AreaWindow line_table_window;   // on the line table (always all of it)
    AreaWindow line_store_window;   // on the line store
    uint8_t parameter_map[10];      // slot of P(0)..P(9), kNoSlot = none
    uint8_t flags[10];              // F(0)..F(9), 0 = false
    Le16 counters[10];              // C(0)..C(9)
    Le16 file_ref;                  // run time only: the open execution file
    Le16 read_routine;              // run time only: the window read routine
    uint8_t expansion_buffer[130];  // run time only: the expanded string argument
    Le16 pc;                        // index of the next command to run
    Le16 escape_label;              // command index of label 98, kNoEscapeLabel = none
    Le16 default_time;              // value of a time argument left blank
    uint8_t blank_display;          // display option BLANK
    uint8_t line_count;             // lines in the line store, 0-128
    Le16 line_bytes;                // bytes used in the line store
    Le16 input_file;                // run time only: handle of the input file, 0 = none
};
static_assert(sizeof(ExecHeader) == 226);
static_assert(offsetof(ExecHeader, command_window) == 0);
static_assert(offsetof(ExecHeader, parameter_window) == 8);
static_assert(offsetof(ExecHeader, string_window) == 16);
static_assert(offsetof(ExecHeader, line_table_window) == 24);
static_assert(offsetof(ExecHeader, line_store_window) == 32);
static_assert(offsetof(ExecHeader, parameter_map) == 40);
static_assert(offsetof(ExecHeader, flags) == 50);
static_assert(offsetof(ExecHeader, counters) == 60);
static_assert(offsetof(ExecHeader, file_ref) == 80);
static_assert(offsetof(ExecHeader, read_routine) == 82);
static_assert(offsetof(ExecHeader, expansion_buffer) == 84);
static_assert(offsetof(ExecHeader, pc) == 214);
static_assert(offsetof(ExecHeader, escape_label) == 216);
static_assert(offsetof(ExecHeader, default_time) == 218);
static_assert(offsetof(ExecHeader, blank_display) == 220);
static_assert(offsetof(ExecHeader, line_count) == 221);
static_assert(offsetof(ExecHeader, line_bytes) == 222);
static_assert(offsetof(ExecHeader, input_file) == 224);

// Sizes and offsets of the fixed areas.
constexpr uint16_t kExecHeaderSize = 226;
constexpr uint16_t kLineTableOffset = 226;
constexpr uint16_t kLineTableEntries = 128;
constexpr uint16_t kLineTableSize = 256;
constexpr uint16_t kParameterAreaOffset = 482;
constexpr uint16_t kParameterSlotSize = 81;  // 80 characters and a NUL
constexpr uint8_t kParameterSlots = 10;
constexpr uint16_t kExecCommandSize = 9;
// Largest file the 16-bit offsets can describe.
constexpr uint32_t kExecFileLimit = 65535;

// Compiled values and markers of the header and the line table.
constexpr uint8_t kNoSlot = 0xFF;
constexpr uint16_t kNoEscapeLabel = 0xFFFF;
constexpr uint16_t kNoLine = 0xFFFF;
constexpr uint16_t kCompiledDefaultTime = 30;

// What the interpreter does after a command ran.
enum class BranchKind : uint8_t {
    next = 0,      // go on with the next command
    always = 1,    // go to target
    if_false = 2,  // go to target when the result is 0
    if_true = 3,   // go to target when the result is not 0
};

// How an argument's stored value becomes the value a command sees.
enum class ArgKind : uint8_t {
    narg = 0,  // no argument: 0
    iarg = 1,  // an integer, or the number of the counter, flag or parameter named
    carg = 2,  // the current value of counter n
    targ = 3,  // default_time
    barg = 4,  // a yes/no constant or an omitted argument's default
    farg = 5,  // the current value of flag n
    sarg = 6,  // the expanded text of the string entry at this offset
    oops = 7,  // never written; read as sarg
};

// One command record of the command area.
struct ExecCommand {
    uint8_t kinds;      // bits 0-1 branch kind, 2-4 arg1 kind, 5-7 arg2 kind
    uint8_t group;      // command group handler, 0-9
    uint8_t operation;  // operation within the group
    Le16 target;        // command index to branch to
    Le16 arg1;          // value of the first argument
    Le16 arg2;          // value of the second argument
};
static_assert(sizeof(ExecCommand) == 9);
static_assert(offsetof(ExecCommand, kinds) == 0);
static_assert(offsetof(ExecCommand, group) == 1);
static_assert(offsetof(ExecCommand, operation) == 2);
static_assert(offsetof(ExecCommand, target) == 3);
static_assert(offsetof(ExecCommand, arg1) == 5);
static_assert(offsetof(ExecCommand, arg2) == 7);

// The kinds byte of a command record.
constexpr uint8_t exec_kinds(BranchKind branch, ArgKind arg1, ArgKind arg2) {
    return static_cast<uint8_t>(static_cast<uint8_t>(branch) | static_cast<uint8_t>(arg1) << 2 |
                                static_cast<uint8_t>(arg2) << 5);
}
// The branch kind of a command record.
constexpr BranchKind exec_branch_kind(const ExecCommand& c) {
    return static_cast<BranchKind>(c.kinds & 0x03);
}
// The kind of the first argument.
constexpr ArgKind exec_arg1_kind(const ExecCommand& c) {
    return static_cast<ArgKind>((c.kinds >> 2) & 0x07);
}
// The kind of the second argument.
constexpr ArgKind exec_arg2_kind(const ExecCommand& c) {
    return static_cast<ArgKind>((c.kinds >> 5) & 0x07);
}

// ExecString: a length byte L, the L characters and a NUL, L + 2 bytes.
constexpr uint8_t kExecStringMaxLength = 129;
// Bytes an ExecString entry of length L takes.
constexpr uint16_t exec_string_size(uint8_t length) {
    return static_cast<uint16_t>(length + 2);
}
// Length of the entry at the start of an area, from its length byte.
constexpr uint8_t exec_string_length(const uint8_t* entry) {
    return entry[0];
}
// Characters of the entry (NUL-terminated).
constexpr const uint8_t* exec_string_text(const uint8_t* entry) {
    return entry + 1;
}

// Offsets of the areas for a script with P parameter slots, N commands and a
// string area of S bytes; the line store starts at the end of the compiled file.
struct ExecLayout {
    uint32_t command_area;
    uint32_t string_area;
    uint32_t line_store;  // also the length of the compiled file
};
// Layout of a compiled file; offsets above kExecFileLimit mean it cannot be written.
constexpr ExecLayout exec_layout(uint32_t parameters, uint32_t commands, uint32_t string_bytes) {
    const uint32_t command_area = kParameterAreaOffset + kParameterSlotSize * parameters;
    const uint32_t string_area = command_area + kExecCommandSize * commands;
    return {command_area, string_area, string_area + string_bytes};
}
// Commands in a file: the file carries no count, the areas' distance gives it.
constexpr uint16_t exec_command_count(const ExecHeader& h) {
    const uint16_t from = h.command_window.area_offset;
    const uint16_t to = h.string_window.area_offset;
    return to > from ? static_cast<uint16_t>((to - from) / kExecCommandSize) : 0;
}

}  // namespace shared
