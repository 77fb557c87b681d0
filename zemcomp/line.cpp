// Translating one script line: label declarations, IF/IFN pairs and commands
// with their arguments.
#include <cstdio>
#include <string_view>

#include "zemcomp/compiler.h"
#include "zemcomp/parse.h"

namespace zemcomp {

namespace {

using shared::ArgKind;
using shared::BranchKind;
using shared::BranchRule;
using shared::SyntaxClass;

// The value names the outcome on which the second command of a pair is skipped: if_false for IF,
// if_true for IFN. Plain commands and the second command of a pair use none.
enum class Mode { none, if_false, if_true };

// Prints the report of an error: the message, the line and a marker under
// the place where the parser stood.
void report(Compilation* c, int line_number, const Cursor& cur, const char* message) {
    // Only the first error of a line is shown.
    if (line_number == c->last_error_line && c->any_error) return;
    c->last_error_line = line_number;
    c->any_error = true;
    char head[96];
    std::snprintf(head, sizeof head, "\nError in line %d: ", line_number);
    c->console += head;
    c->console += message;
    c->console += '\n';
    // The line is shown in its own spelling, up to the first NUL at most.
    c->console.append(cur.raw, cur.end);
    c->console += '\n';
    // Tabs are repeated as tabs, so the marker lines up with the text above it at any tab width.
    for (size_t i = 0; i < cur.pos && i < cur.end; ++i)
        c->console += cur.raw[i] == '\t' ? '\t' : ' ';
    c->console += "^\n";
}

// The key of a command: the first three letters of its word, or the first
// letter of the word and two of the second word.
const char* read_key(Cursor& cur, char key[4]) {
    skip_blanks(cur);
    const std::string_view first = read_word(cur);
    if (first.empty()) return "No command found";
    const size_t after_first = cur.pos;
    skip_blanks(cur);
    // A second word changes how the key is built: "ABC DEF" gives "ADE", while "ABC" directly
    // before the parenthesis gives "ABC".
    if (is_letter(peek(cur))) {
        // Reading on leaves the text of cur.upper unchanged, so the view in first stays valid.
        const std::string_view second = read_word(cur);
        if (second.size() < 2) return "Unrecognized Command";
        key[0] = first[0];
        key[1] = second[0];
        key[2] = second[1];
        key[3] = '\0';
        return nullptr;
    }
    // The blanks were skipped only to look for a second word; the cursor goes back to the end of
    // the first.
    cur.pos = after_first;
    // A word of one or two letters gives a shorter key, still closed by a NUL.
    const size_t n = first.size() < 3 ? first.size() : 3;
    for (size_t i = 0; i < n; ++i) key[i] = first[i];
    key[n] = '\0';
    return nullptr;
}

// Fills the entry at index, which the caller must have appended. On an error the entry may stay
// half filled; the reported error keeps it out of any file.
const char* translate_command(Compilation* c, Cursor& cur, Mode mode, size_t index) {
    char key[4];
    if (const char* error = read_key(cur, key)) return error;
    const shared::CommandDef* def = find_command(*c->table, key);
    if (!def) return "Unrecognized command";

    // This reference holds only while nothing is appended to c->commands. Parsing the arguments
    // adds strings and parameters, and translate_line appends the next entry after this call has
    // returned.
    CommandEntry& entry = c->commands[index];
    entry.record.group = def->group;
    entry.record.operation = def->operation;
    const auto rule = static_cast<BranchRule>(def->branch_rule);
    // Checked before the arguments are read, so the marker stands right behind the command word.
    if (mode != Mode::none && rule != BranchRule::conditional)
        return "Conditional statement needed";

    skip_blanks(cur);
    if (peek(cur) != '(') return "Bad structure";
    ++cur.pos;
    Arg arg1{};
    if (const char* error = parse_argument(c, cur, def->arg1_syntax, def->default_value, &arg1))
        return error;
    // A closing parenthesis is left unread here, so that the second parse_argument sees it and
    // takes its argument as empty.
    skip_blanks(cur);
    if (peek(cur) == ',')
        ++cur.pos;
    else if (peek(cur) != ')')
        return "Bad structure";
    // A missing second argument is parsed as an empty one.
    Arg arg2{};
    if (const char* error = parse_argument(c, cur, def->arg2_syntax, def->default_value, &arg2))
        return error;
    skip_blanks(cur);
    if (peek(cur) != ')') return "Bad structure";
    ++cur.pos;

    BranchKind branch = BranchKind::next;
    uint16_t target = 0;
    bool target_is_label = false;
    if (mode != Mode::none) {
        // The pair's second command is skipped when the condition says so.
        branch = mode == Mode::if_false ? BranchKind::if_false : BranchKind::if_true;
        // For an IF whose condition is entry 4, the dependent command is entry 5 and the target is
        // 6. This is already a command index, so target_is_label stays false.
        target = static_cast<uint16_t>(index + 2);
    } else if (rule == BranchRule::conditional) {
        // A condition outside a pair goes to the error label when it is false.
        branch = BranchKind::if_false;
        target = kErrorLabel;
        target_is_label = true;
    } else if (rule == BranchRule::jump) {
        branch = BranchKind::always;
        target = arg1.value;
        target_is_label = true;
    }
    entry.record.kinds = shared::exec_kinds(branch, arg1.kind, arg2.kind);
    entry.record.arg1 = arg1.value;
    entry.record.arg2 = arg2.value;
    entry.record.target = target;
    entry.target_is_label = target_is_label;
    return nullptr;
}

// Adds no command. The label gets the index of the next command to be appended, so several labels
// in a row share one index.
const char* declare_label(Compilation* c, Cursor& cur) {
    skip_blanks(cur);
    if (peek(cur) != '(') return "Bad structure";
    ++cur.pos;
    skip_blanks(cur);
    if (!is_digit(peek(cur))) return "Expecting a number from 0-99";
    // The range test uses exact, because value wraps: 65537 would pass as label 1.
    const Number n = read_number(cur);
    if (n.exact >= kLabelCount) return "Expecting a number from 0-99";
    skip_blanks(cur);
    if (peek(cur) != ')') return "Bad structure";
    // Anything behind the parenthesis is ignored.
    if (c->labels[n.exact] >= 0) return "Label declared twice";
    c->labels[n.exact] = static_cast<int>(c->commands.size());
    return nullptr;
}

// The room is checked first; when there is none, the fatal message is set and commands stays as it
// was.
bool append_command(Compilation* c, int line_number) {
    if (!fits_in_exec_file(c, line_number, 1, 0)) return false;
    c->commands.push_back(CommandEntry{line_number, {}, false});
    return true;
}

const char* translate_line(Compilation* c, int line_number, Cursor& cur) {
    skip_blanks(cur);
    // Blank lines and comment lines end here, before an entry is made for them.
    if (peek(cur) == '\0' || peek(cur) == ';') return nullptr;
    const size_t word_start = cur.pos;
    const std::string_view word = read_word(cur);
    if (word == "LABEL" || word == "LAB") return declare_label(c, cur);

    // nullptr is no success here: compile_line finds the fatal message and prints no report.
    if (!append_command(c, line_number)) return nullptr;
    const size_t index = c->commands.size() - 1;
    if (word == "IF" || word == "IFN") {
        const Mode mode = word == "IF" ? Mode::if_false : Mode::if_true;
        // The cursor already stands behind IF or IFN, so the key is read from the condition's own
        // word.
        if (const char* error = translate_command(c, cur, mode, index)) return error;
        if (!append_command(c, line_number)) return nullptr;
        // With Mode::none the second command follows its own branch rule, so a condition in this
        // place still goes to label 99 when false.
        if (const char* error = translate_command(c, cur, Mode::none, index + 1)) return error;
    } else {
        // The word was read only to test for LABEL, IF and IFN; read_key needs it again from its
        // first letter.
        cur.pos = word_start;
        if (const char* error = translate_command(c, cur, Mode::none, index)) return error;
    }
    if (!c->fatal.empty()) return nullptr;
    skip_blanks(cur);
    if (peek(cur) != '\0' && peek(cur) != ';') return "Unexpected text on this line";
    return nullptr;
}

}  // namespace

// The cursor is passed by reference, so after a failure it stands where parsing stopped and report
// can place its marker there.
void compile_line(Compilation* c, int line_number, const std::string& line) {
    Cursor cur = make_cursor(line);
    const char* error = translate_line(c, line_number, cur);
    // A fatal error (the file grew too large) ends everything; no report then.
    if (error && c->fatal.empty()) report(c, line_number, cur, error);
}

}  // namespace zemcomp
