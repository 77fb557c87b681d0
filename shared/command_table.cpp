// The vocabulary of the autopilot language, in one place for both programs:
// the build appends it to the compiler's executable, and the interpreter's
// trace names commands by it. The group and operation numbers are the
// contract with the interpreter's dispatch; change them only together.
#include "shared/command_table.h"

namespace shared {

namespace {

// Branch rules as plain bytes, short enough for the table's columns. They repeat the values of
// BranchRule and must stay equal to them, as nothing checks this at compile time.
constexpr uint8_t kNo = 0;
constexpr uint8_t kCond = 1;
constexpr uint8_t kJump = 2;

// Argument classes, likewise repeating the values of SyntaxClass. kOpt is a flag to or into a
// class: kYesNo | kOpt is 84h.
constexpr uint8_t kNone = 0;
constexpr uint8_t kNumber = 1;
constexpr uint8_t kCounter = 2;
constexpr uint8_t kTime = 3;
constexpr uint8_t kYesNo = 4;
constexpr uint8_t kFlag = 5;
constexpr uint8_t kString = 6;
constexpr uint8_t kParameter = 7;
constexpr uint8_t kOpt = kSyntaxOptional;

// Takes group and operation before the rule, whereas CommandDef stores the rule first. These are
// all uint8_t, so swapped arguments would compile unnoticed. The array reference accepts only a
// key of three characters and its NUL.
constexpr CommandDef def(const char (&key)[4], uint8_t group, uint8_t operation, uint8_t rule,
                         uint8_t arg1, uint8_t arg2, uint16_t default_value = 0) {
    CommandDef d{};
    for (int i = 0; i < 4; ++i) d.key[i] = key[i];
    d.branch_rule = rule;
    d.group = group;
    d.operation = operation;
    d.arg1_syntax = arg1;
    d.arg2_syntax = arg2;
    d.default_value = default_value;
    return d;
}

}  // namespace

// Keep the rows in ascending order of their keys, the order the appended block promises, and each
// group and operation pair unique, since command_key finds a command by that pair alone. A surplus
// row does not compile, but a missing one leaves a zeroed entry at the end. Rows with kOpt spell
// out the value stored for an omitted argument: LIN has 1, so leaving out its second argument
// means yes, while OSA and OSE have 0. kTime rows need no kOpt, because that class itself accepts
// nothing.
const CommandDef kCommandTable[kCommandCount] = {
    def("ADD", 3, 7, kNo, kCounter, kNumber),
    def("ALE", 3, 4, kCond, kString, kTime),
    def("AND", 3, 11, kCond, kFlag, kFlag),
    def("ASK", 3, 20, kCond, kString, kNone),
    def("BRA", 0, 11, kJump, kNumber, kNone),
    def("CDE", 3, 17, kNo, kNumber, kNone),
    def("CLE", 4, 2, kNo, kNumber, kNone),
    def("CON", 1, 6, kNo, kParameter, kCounter),
    def("CUT", 1, 3, kCond, kParameter, kString),
    def("DAT", 1, 5, kNo, kParameter, kNone),
    def("DEC", 0, 5, kCond, kCounter, kNone),
    def("DEL", 3, 0, kCond, kNumber, kNumber),
    def("DIV", 3, 10, kNo, kCounter, kNumber),
    def("EQU", 3, 14, kCond, kCounter, kNumber),
    def("ERA", 3, 18, kNo, kString, kNone),
    def("EXE", 8, 0, kCond, kString, kNone),
    def("EXI", 6, 0, kNo, kYesNo | kOpt, kNone, 0),
    def("FIL", 3, 3, kCond, kString, kCounter),
    def("FLA", 0, 6, kCond, kFlag, kNone),
    def("FPA", 1, 9, kCond, kParameter, kString),
    def("GNU", 3, 22, kCond, kCounter, kString),
    def("GRE", 3, 15, kCond, kCounter, kNumber),
    def("HAN", 3, 2, kNo, kNone, kNone),
    def("IOR", 3, 12, kCond, kFlag, kFlag),
    def("KCO", 3, 19, kNo, kCounter, kString),
    def("KFL", 3, 21, kNo, kFlag, kString),
    def("KLI", 5, 2, kCond, kString, kNone),
    def("KPA", 1, 1, kNo, kParameter, kString),
    def("LDI", 5, 1, kCond, kString, kCounter),
    def("LEN", 0, 16, kCond, kString, kCounter),
    def("LES", 3, 16, kCond, kCounter, kNumber),
    def("LIN", 2, 0, kNo, kString, kYesNo | kOpt, 1),
    def("LIT", 4, 3, kCond, kNumber, kNone),
    def("LSI", 4, 0, kNo, kCounter, kNone),
    def("MUL", 3, 9, kNo, kCounter, kNumber),
    def("OPT", 0, 15, kCond, kString, kYesNo),
    def("OSA", 3, 6, kCond, kString, kYesNo | kOpt, 0),
    def("OSE", 3, 5, kCond, kString, kYesNo | kOpt, 0),
    def("PMA", 1, 8, kCond, kParameter, kString),
    def("PRO", 0, 7, kNo, kString, kNone),
    def("RFR", 0, 14, kCond, kString, kNone),
    def("RLI", 5, 3, kCond, kNumber, kString),
    def("RMA", 0, 10, kCond, kString, kNumber),
    def("RPA", 1, 7, kCond, kParameter, kString),
    def("SAV", 0, 2, kCond, kYesNo, kNone),
    def("SCO", 0, 3, kNo, kCounter, kNumber),
    def("SCR", 3, 23, kNo, kNone, kNone),
    def("SEN", 0, 1, kCond, kYesNo, kNone),
    def("SET", 7, 0, kCond, kString, kNone),
    def("SFL", 3, 24, kNo, kFlag, kYesNo),
    def("SHO", 4, 1, kNo, kNumber, kNumber),
    def("SLA", 3, 25, kNo, kNumber, kNone),
    def("SLI", 5, 0, kCond, kString, kNone),
    def("SPA", 1, 0, kNo, kParameter, kString),
    def("SUB", 3, 8, kNo, kCounter, kNumber),
    def("SYN", 9, 0, kCond, kNumber, kCounter),
    def("TIM", 3, 1, kNo, kNumber, kNone),
    def("TOD", 1, 4, kNo, kParameter, kCounter),
    def("TRU", 1, 2, kCond, kParameter, kString),
    def("WCA", 2, 6, kCond, kNumber, kTime),
    def("WID", 2, 3, kCond, kNumber, kTime),
    def("WLI", 2, 5, kCond, kNumber, kTime),
    def("WMA", 2, 1, kCond, kString, kTime),
    def("WNI", 2, 2, kNo, kTime, kNone),
    def("WRI", 0, 13, kCond, kString, kYesNo | kOpt, 1),
    def("WSE", 2, 4, kCond, kTime, kNone),
    def("WTO", 0, 12, kCond, kString, kNone),
};

// Reverse lookup by linear search: group 0, operation 11 gives "BRA". The result points into the
// static table, so it stays valid for the whole run and the caller must not free it.
const char* command_key(uint8_t group, uint8_t operation) {
    for (const CommandDef& d : kCommandTable)
        if (d.group == group && d.operation == operation) return d.key;
    // Numbers within a group may have gaps, such as group 3, operation 13, so a caller must allow
    // for a null result.
    return nullptr;
}

}  // namespace shared
