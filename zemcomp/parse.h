// The token readers and argument parsers of the compiler. Parsing reads the
// upper-case copy of a line; string contents come from the line as read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/exec_file.h"
#include "zemcomp/compiler.h"

namespace zemcomp {

// A position in one line.
struct Cursor {
    const char* raw;    // the line as read
    std::string upper;  // the same in upper case
    size_t end;         // length up to the first NUL: the parser's end of line
    size_t pos;         // where the parser stands
};

// A cursor at the start of a line.
Cursor make_cursor(const std::string& line);
// The upper-case character at the cursor, '\0' at the end of the line.
inline char peek(const Cursor& cur) {
    return cur.pos < cur.end ? cur.upper[cur.pos] : '\0';
}
// The upper-case character i places behind the cursor, '\0' past the end.
inline char peek_at(const Cursor& cur, size_t i) {
    return cur.pos + i < cur.end ? cur.upper[cur.pos + i] : '\0';
}
// Letters of command words and identifiers (the copy is upper case).
inline bool is_letter(char ch) {
    return ch >= 'A' && ch <= 'Z';
}
// Decimal digits.
inline bool is_digit(char ch) {
    return ch >= '0' && ch <= '9';
}
// Steps over blanks and tabs.
void skip_blanks(Cursor& cur);
// Reads a word of letters (possibly empty).
std::string_view read_word(Cursor& cur);

// A decimal number as written.
struct Number {
    uint16_t value;  // modulo 65536
    uint32_t exact;  // the value, held at 100000 once it is larger
};
// Reads decimal digits (the cursor must stand on one).
Number read_number(Cursor& cur);

// A parsed argument.
struct Arg {
    shared::ArgKind kind;
    uint16_t value;
};
// Parses one argument of the given syntax byte; nullptr or the error message.
const char* parse_argument(Compilation* c, Cursor& cur, uint8_t syntax, uint16_t default_value,
                           Arg* arg);

}  // namespace zemcomp
