// Prompts and menu selection.
#include "zemlar2/screen/prompts.h"

#include <cstring>

#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/keyboard.h"
#include "zemlar2/screen/text.h"
#include "zemlar2/state/data_segment.h"

namespace zemlar2 {

namespace {

// Leaves the cursor on the field's first column, so typing can start at once. input_line also uses
// it to wipe a half-typed entry.
void blank_field(int row, int column, int maximum) {
    move_cursor(row, column);
    for (int i = 0; i < maximum; ++i) put_char(' ');
    move_cursor(row, column);
}

}  // namespace

// Keys come from get_key, which keeps the line and printer served while the user thinks. The
// buffer gets its closing zero only on carriage return, and ESC empties it. count never passes
// maximum, so maximum + 1 bytes are enough. Both ways out hide the cursor again.
int input_line(int row, int column, int maximum, char* buffer) {
    set_cursor_visible(true);
    blank_field(row, column, maximum);
    int count = 0;
    for (;;) {
        uint8_t key = get_key();
        if (key == 13) {
            buffer[count] = 0;
            set_cursor_visible(false);
            return 1;
        }
        // Blanks any earlier complaint once the user types on. The echo below does no move_cursor
        // of its own, so it relies on show_message putting the cursor back in the field.
        show_message(0, " ");
        if (key >= 32 && key <= 126) {
            if (count < maximum) {
                buffer[count++] = static_cast<char>(key);
                put_char(key);
            } else {
                show_message(0, "Sorry, your response is too long.");
            }
        } else if (key == kEsc) {
            buffer[0] = 0;
            set_cursor_visible(false);
            return 0;
        } else if (key == 8 || key == 127) {
            if (count > 0) {
                --count;
                // Backspace only steps left on the screen, so a blank overwrites the character and
                // a second backspace returns to its place.
                put_char(8);
                put_char(' ');
                put_char(8);
            }
        } else if (key == 21 || key == 24) {
            // Ctrl-U and Ctrl-X both throw away the whole entry and start the field again.
            blank_field(row, column, maximum);
            count = 0;
        }
    }
}

// Asks again until the whole word matches; an empty return matches nothing and also repeats the
// question. On ESC *answer keeps its old value, so callers must set a default first.
int ask_yes_no(int row, int column, uint8_t* answer) {
    char text[4];
    for (;;) {
        if (!input_line(row, column, 3, text)) return 0;
        to_upper_string(text);
        if (!std::strcmp(text, "Y") || !std::strcmp(text, "YES") || !std::strcmp(text, "N") ||
            !std::strcmp(text, "NO")) {
            *answer = text[0] == 'Y' ? 1 : 0;
            // The answer may go to a plain local, as in ask_yes_no_at_args, and that must not mark
            // the setup as changed.
            if (address_in_settings(answer)) session().setup_modified = 1;
            return 1;
        }
        put_char(7);
        show_message(0, "Please respond YES or NO or press ESC to exit.");
    }
}

// Letters must already be upper case. A radix other than 8 or 10 is treated as 16.
int is_radix_digit(char character, int radix) {
    if (character < '0') return 0;
    if (radix == 8) return character <= '7';
    if (radix == 10) return character <= '9';
    return character <= '9' || (character >= 'A' && character <= 'F');
}

// H or O, in front or behind, picks the radix: "H1F" and "1FH" both give 31, "O17" gives 15, and
// plain digits are decimal. An empty return is success with *value and the modified flag
// untouched, so the user can step past a field.
int ask_integer(int row, int column, uint16_t minimum, uint16_t maximum, shared::Le16* value) {
    char text[7];
    for (;;) {
        if (!input_line(row, column, 6, text)) return 0;
        size_t length = std::strlen(text);
        if (length == 0) return 1;
        to_upper_string(text);
        int radix = 10;
        const char* digits = text;
        size_t count = length;
        if (text[0] == 'H') {
            radix = 16, digits = text + 1, count = length - 1;
        } else if (text[0] == 'O') {
            radix = 8, digits = text + 1, count = length - 1;
        } else if (text[length - 1] == 'H') {
            radix = 16, count = length - 1;
        } else if (text[length - 1] == 'O') {
            radix = 8, count = length - 1;
        }
        // A lone "H" or "O" leaves no digits and is refused here.
        bool good = count > 0;
        for (size_t i = 0; good && i < count; ++i) good = is_radix_digit(digits[i], radix);
        if (!good) {
            show_message(1, "Please enter an integer in octal, decimal, or hex");
            continue;
        }
        uint16_t number = 0;
        for (size_t i = 0; i < count; ++i) {
            char c = digits[i];
            int digit = c <= '9' ? c - '0' : c - 'A' + 10;
            number = static_cast<uint16_t>(number * radix + digit);
        }
        if (number < minimum || number > maximum) {
            show_message(1, "Sorry, your response is out of range.");
            continue;
        }
        *value = number;
        session().setup_modified = 1;
        return 1;
    }
}

int ask_yes_no_at_args(int row, int column, const char* format, const FormatArg* args,
                       size_t count) {
    char question[128];
    auto n = static_cast<int>(format_text(question, sizeof question, format, args, count));
    print_at(row, column, "%s", question);
    // Stays 0 when ask_yes_no ends on ESC, which makes ESC count as no.
    uint8_t answer = 0;
    ask_yes_no(row, column + n + 1, &answer);
    // Builds a format that prints an empty text padded wide enough to cover question, gap and
    // answer. With a 10-character question it becomes "%14s": 10 + 1 blank + 3 answer columns.
    char blanks[16];
    format_into(blanks, sizeof blanks, "%%%ds", n + 4);
    print_at(row, column, blanks, "");
    return answer;
}

int select_from_menu(int row, int column, int highest) {
    print_at(row, column + 4, "<-- Enter a number, 'Q' to leave menu, or 'T' for Terminal mode");
    char answer[3];
    for (;;) {
        // The result is ignored on purpose: ESC leaves an empty answer, which reads as 0 below and
        // brings the complaint, so only Q, T or a valid number ends the loop.
        input_line(row, column, 2, answer);
        to_upper_string(answer);
        if (!std::strcmp(answer, "Q")) return 0;
        if (!std::strcmp(answer, "T")) return -1;
        const char* p = answer;
        while (*p == ' ' || *p == '\t') ++p;
        bool negative = *p == '-';
        if (negative) ++p;
        int number = 0;
        while (*p >= '0' && *p <= '9') number = number * 10 + (*p++ - '0');
        // A minus sign is read so that "-1" is refused as out of range; it cannot be confused with
        // the -1 returned for T.
        if (negative) number = -number;
        if (number >= 1 && number <= highest) return number;
        put_char(7);
        show_message(0, "Selection must be a number from 1 - %d, 'Q', or 'T'", highest);
    }
}

}  // namespace zemlar2
