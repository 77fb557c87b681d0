// The prompts every menu uses: a line editor, a yes/no question, an integer
// entry (decimal, octal, hexadecimal) and the menu selection.
#pragma once

#include <cstdint>

#include "shared/le.h"
#include "zemlar2/screen/format.h"

namespace zemlar2 {

// A fresh field of maximum characters at (row, column); 1 on carriage
// return, 0 on ESC (the buffer is then empty). buffer holds maximum + 1.
int input_line(int row, int column, int maximum, char* buffer);
// Y/YES/N/NO into *answer (1 or 0); 1 when answered, 0 on ESC.
int ask_yes_no(int row, int column, uint8_t* answer);
// An integer between minimum and maximum into *value; 1 when answered or
// left empty, 0 on ESC.
int ask_integer(int row, int column, uint16_t minimum, uint16_t maximum, shared::Le16* value);
// 1 when the character is a digit of the radix (8, 10 or 16, upper case).
int is_radix_digit(char character, int radix);
// A question printed at (row, column), answered after it and blanked
// afterwards; 1 for yes, 0 for no or ESC.
int ask_yes_no_at_args(int row, int column, const char* format, const FormatArg* args,
                       size_t count);
template <typename... Args>
int ask_yes_no_at(int row, int column, const char* format, Args... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0LL)};
    return ask_yes_no_at_args(row, column, format, list, sizeof...(Args));
}
// -1 for 'T', 0 for 'Q', or the number chosen from 1 to highest.
int select_from_menu(int row, int column, int highest);

}  // namespace zemlar2
