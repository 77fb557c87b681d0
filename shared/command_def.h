// The command definition table: one CommandDef per autopilot command, the whole
// vocabulary of the script language. It travels as a 768-byte block appended to
// the compiler's executable:
//   27 bytes never read (a copy of the first 27 bytes of the entries)
//   67 CommandDef entries in ascending byte order of their keys
//   the word 67 (entry count) and the word 210 (check value)
// Only the last 4 + 11 * count bytes are read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/le.h"

namespace shared {

// One command of the script language.
struct CommandDef {
    char key[4];          // three upper-case letters and a NUL
    uint8_t branch_rule;  // a BranchRule
    uint8_t group;        // copied into the command record, 0-9
    uint8_t operation;    // copied into the command record
    uint8_t arg1_syntax;  // SyntaxClass of argument 1, kSyntaxOptional may be or-ed in
    uint8_t arg2_syntax;  // the same for argument 2
    Le16 default_value;   // stored for an omitted optional argument
};
static_assert(sizeof(CommandDef) == 11);
static_assert(offsetof(CommandDef, key) == 0);
static_assert(offsetof(CommandDef, branch_rule) == 4);
static_assert(offsetof(CommandDef, group) == 5);
static_assert(offsetof(CommandDef, operation) == 6);
static_assert(offsetof(CommandDef, arg1_syntax) == 7);
static_assert(offsetof(CommandDef, arg2_syntax) == 8);
static_assert(offsetof(CommandDef, default_value) == 9);

// How a command's result steers the run.
enum class BranchRule : uint8_t {
    none = 0,         // no branch
    conditional = 1,  // may follow IF/IFN; alone it goes to label 99 on result 0
    jump = 2,         // always goes to the label its first argument names
};

// What an argument position accepts.
enum class SyntaxClass : uint8_t {
    none = 0,       // nothing
    number = 1,     // a decimal number or a counter C(n)
    counter = 2,    // a counter C(n), naming it
    time = 3,       // a number, a counter, or nothing (the default time)
    yes_no = 4,     // TRUE, YES, FALSE, NO, or a flag F(n)
    flag = 5,       // a flag F(n), naming it
    string = 6,     // a quoted string
    parameter = 7,  // a parameter P(n), naming it
};

// Bit of a syntax byte: the argument may be omitted.
constexpr uint8_t kSyntaxOptional = 0x80;
// Bits of a syntax byte that hold the class.
constexpr uint8_t kSyntaxClassMask = 0x7F;

// The appended block.
constexpr size_t kCommandTableBlockSize = 768;
constexpr size_t kCommandTableUnread = 27;
constexpr uint16_t kCommandCount = 67;
constexpr uint16_t kCommandTableCheck = 210;
static_assert(kCommandTableUnread + kCommandCount * sizeof(CommandDef) + 4 ==
              kCommandTableBlockSize);

}  // namespace shared
