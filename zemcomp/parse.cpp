// Arguments: numbers, identifiers, yes/no words and string literals.
#include "zemcomp/parse.h"

#include <cstring>

namespace zemcomp {

namespace {

using shared::ArgKind;
using shared::SyntaxClass;

// Starts the escapes inside a literal and also the references that mark_references looks for.
constexpr char kSlash = '/';
constexpr char kQuote = '"';

// C(n), F(n) or P(n): exactly the letter, "(", one digit and ")".
bool read_identifier(Cursor& cur, char letter, uint16_t* n) {
    // No blanks are allowed inside. The cursor moves only on a full match, so the caller can try
    // another form at the same place.
    if (peek(cur) != letter || peek_at(cur, 1) != '(' || !is_digit(peek_at(cur, 2)) ||
        peek_at(cur, 3) != ')')
        return false;
    *n = static_cast<uint16_t>(peek_at(cur, 2) - '0');
    cur.pos += 4;
    return true;
}

// Tests only the leading characters: "YESX" matches YES and leaves the X, which translate_command
// then refuses as it expects a comma or parenthesis.
bool read_keyword(Cursor& cur, const char* word) {
    const size_t n = std::strlen(word);
    for (size_t i = 0; i < n; ++i)
        if (peek_at(cur, i) != word[i]) return false;
    cur.pos += n;
    return true;
}

// Upper case is enough, because the characters come from the upper-case copy of the line.
bool is_hex(char ch) {
    return is_digit(ch) || (ch >= 'A' && ch <= 'F');
}
int hex_value(char ch) {
    return is_digit(ch) ? ch - '0' : ch - 'A' + 10;
}

// A string literal at the cursor (on its opening quote) into text.
bool read_literal(Cursor& cur, std::string* text) {
    ++cur.pos;
    text->clear();
    for (;;) {
        const char ch = peek(cur);
        if (ch == '\0') return false;
        if (ch == kQuote) break;
        // Tests use the upper-case copy, but the stored byte comes from the raw line. So /n and /N
        // both give a line feed, while ordinary letters keep their case.
        char byte = cur.raw[cur.pos];
        size_t width = 1;
        if (ch == kSlash) {
            const char next = peek_at(cur, 1);
            if (next == '\0') return false;
            if (next == 'R') {
                byte = '\r';
                width = 2;
            } else if (next == 'N') {
                byte = '\n';
                width = 2;
            } else if (next == kSlash || next == kQuote) {
                byte = next;
                width = 2;
            } else if (is_hex(next) && is_hex(peek_at(cur, 2))) {
                // /1B gives 1 * 16 + 11 = 27. The letters R and N are no hex digits, so the order
                // of these tests causes no clash.
                byte = static_cast<char>(hex_value(next) * 16 + hex_value(peek_at(cur, 2)));
                width = 3;
            }
            // Anything else: the slash itself, and the next character as usual.
        }
        // Tested before the byte is added, so text never grows beyond the limit; an escape counts
        // as one byte.
        if (text->size() == shared::kExecStringMaxLength) return false;
        *text += byte;
        cur.pos += width;
    }
    ++cur.pos;
    return true;
}

// References to parameters, counters and lines stay in the text for the run
// time; they are written in upper case so that it need look for one spelling.
void mark_references(Compilation* c, std::string* text) {
    // Written as i + 3 < size so that a text shorter than four bytes skips the loop; size - 3
    // would wrap around.
    for (size_t i = 0; i + 3 < text->size(); ++i) {
        char& letter = (*text)[i + 1];
        if ((*text)[i] != kSlash || (*text)[i + 2] != '(' || !is_digit((*text)[i + 3])) continue;
        if (letter == 'p' || letter == 'c' || letter == 'l')
            letter = static_cast<char>(letter - 'a' + 'A');
        // The parameter needs a slot even if it occurs only inside a string: "/p(3)" becomes
        // "/P(3)" and assigns parameter 3.
        if (letter == 'P') assign_parameter(c, (*text)[i + 3] - '0');
    }
}

const char* parse_string(Compilation* c, Cursor& cur, Arg* arg) {
    if (peek(cur) != kQuote) return "String expected.";
    std::string text;
    if (!read_literal(cur, &text)) return "String expected.";
    const auto size = shared::exec_string_size(static_cast<uint8_t>(text.size()));
    // Checked before anything is stored. The fatal message set by the check takes the place of the
    // one returned, since compile_line then reports nothing.
    if (!fits_in_exec_file(c, c->lines_read, 0, size)) return "String expected.";
    mark_references(c, &text);
    *arg = {ArgKind::sarg, static_cast<uint16_t>(c->string_bytes)};
    c->strings.push_back(std::move(text));
    // Must come after the argument took the old total as its offset. After a first string "ABC" at
    // offset 0, which takes five bytes in the file, the next one starts at 5.
    c->string_bytes += size;
    return nullptr;
}

}  // namespace

Cursor make_cursor(const std::string& line) {
    // raw points into the caller's string, which must outlive the cursor and stay unchanged.
    Cursor cur{line.c_str(), line, 0, 0};
    // The line is a C string to the parser: a NUL byte ends it.
    cur.end = std::strlen(line.c_str());
    // Letters are replaced one for one, so a position means the same character in raw and upper.
    for (char& ch : cur.upper)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return cur;
}

void skip_blanks(Cursor& cur) {
    while (peek(cur) == ' ' || peek(cur) == '\t') ++cur.pos;
}

// The result is a view into cur.upper, usable only while the cursor lives. If no letter stands
// here it is empty and the cursor stays put.
std::string_view read_word(Cursor& cur) {
    const size_t start = cur.pos;
    while (is_letter(peek(cur))) ++cur.pos;
    // The view is made before substr, because substr of the std::string itself would return a
    // temporary that the view outlives.
    return std::string_view(cur.upper).substr(start, cur.pos - start);
}

Number read_number(Cursor& cur) {
    Number n{0, 0};
    while (is_digit(peek(cur))) {
        const int d = peek(cur) - '0';
        n.value = static_cast<uint16_t>(n.value * 10 + d);
        // Holding the number at 100000 keeps the multiplication within 32 bits however many digits
        // follow; below that, the largest result is 999999.
        n.exact = n.exact >= 100000 ? 100000 : n.exact * 10 + static_cast<uint32_t>(d);
        ++cur.pos;
    }
    // The cap in the loop acts only when another digit follows, so 123456 still needs it here.
    if (n.exact > 100000) n.exact = 100000;
    return n;
}

const char* parse_argument(Compilation* c, Cursor& cur, uint8_t syntax, uint16_t default_value,
                           Arg* arg) {
    skip_blanks(cur);
    // Only looks: the comma or parenthesis stays for translate_command, which checks it.
    const bool empty = peek(cur) == ',' || peek(cur) == ')';
    // Comes before the choice by class, so an optional argument of any class can be left out and
    // gets the table's default.
    if ((syntax & shared::kSyntaxOptional) && empty) {
        *arg = {ArgKind::barg, default_value};
        return nullptr;
    }
    uint16_t n = 0;
    switch (static_cast<SyntaxClass>(syntax & shared::kSyntaxClassMask)) {
        case SyntaxClass::none:
            if (!empty) return "No argument expected here.";
            *arg = {ArgKind::narg, 0};
            return nullptr;
        case SyntaxClass::number:
        case SyntaxClass::time:
            // Tried before the digits; on a mismatch the cursor has not moved. Both classes accept
            // the same forms, and only time also accepts an empty argument.
            if (read_identifier(cur, 'C', &n)) {
                *arg = {ArgKind::carg, n};
            } else if (is_digit(peek(cur))) {
                *arg = {ArgKind::iarg, read_number(cur).value};
            } else if ((syntax & shared::kSyntaxClassMask) == uint8_t(SyntaxClass::time) && empty) {
                *arg = {ArgKind::targ, 0};
            } else {
                return (syntax & shared::kSyntaxClassMask) == uint8_t(SyntaxClass::time)
                           ? "Time value expected (or blank for default)"
                           : "A number or counter reference expected.";
            }
            return nullptr;
        case SyntaxClass::counter:
            // Here the counter's number is itself the argument, hence iarg; C(n) given where a
            // number is expected becomes carg.
            if (!read_identifier(cur, 'C', &n)) return "Counter identifier expected.";
            *arg = {ArgKind::iarg, n};
            return nullptr;
        case SyntaxClass::yes_no:
            // The order is harmless for FALSE: it starts with F but has no parenthesis next, so
            // the cursor stays and the keyword is tried.
            if (read_identifier(cur, 'F', &n))
                *arg = {ArgKind::farg, n};
            else if (read_keyword(cur, "FALSE") || read_keyword(cur, "NO"))
                *arg = {ArgKind::barg, 0};
            else if (read_keyword(cur, "TRUE") || read_keyword(cur, "YES"))
                *arg = {ArgKind::barg, 1};
            else
                return "YES or NO expected.";
            return nullptr;
        case SyntaxClass::flag:
            if (!read_identifier(cur, 'F', &n)) return "Flag identifier expected.";
            *arg = {ArgKind::iarg, n};
            return nullptr;
        case SyntaxClass::string:
            return parse_string(c, cur, arg);
        case SyntaxClass::parameter:
            if (!read_identifier(cur, 'P', &n)) return "Parameter identifier expected.";
            // Gives the parameter its slot although no string may refer to it.
            assign_parameter(c, n);
            *arg = {ArgKind::iarg, n};
            return nullptr;
    }
    // A class the table should not hold: accept nothing, as for "none".
    return "No argument expected here.";
}

}  // namespace zemcomp
