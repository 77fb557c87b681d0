// The settings form editor.
#include "zemlar2/screen/form.h"

#include <cstring>

#include "shared/le.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/prompts.h"
#include "zemlar2/screen/text.h"

namespace zemlar2 {

namespace {

// Shows a numbered list of settings and edits the chosen one in place through its value pointer.
// Labels are printed once, while the values are redrawn at the start of every round, so an edit
// shows as soon as the form goes round again. The low two bits of kind choose both the display
// style and the prompt, so they must agree with what the value pointer really points to. Item i,
// counted from 0, sits on row i + 5 in both the drawing and the editing code.
constexpr int kValueColumn = 54;
constexpr int kHelpRow = 22;
// The longest text item the forms use is 17 characters.
constexpr int kTextCopyBytes = 32;

uint16_t integer_value(const FormItem& item) {
    if ((item.kind & 3) == kFormWord) return *static_cast<const shared::Le16*>(item.value);
    return *static_cast<const uint8_t*>(item.value);
}

}  // namespace

void show_form_values(const FormItem* items, int count, int column) {
    set_cursor_visible(false);
    for (int i = 0; i < count; ++i) {
        const FormItem& item = items[i];
        int row = i + 5;
        switch (item.kind & 3) {
            case kFormText:
                print_at(row, column, "%-20s", static_cast<const char*>(item.value));
                break;
            case kFormYesNo:
                print_at(row, column, "%-20s",
                         *static_cast<const uint8_t*>(item.value) ? "Yes" : "No");
                break;
            default: {
                uint16_t value = integer_value(item);
                // Bits 2 and 3 of kind pick the radix: for kFormHexByte, 7 >> 2 is 1, so a value
                // of 10 is shown as "0Ah". The trailing %5s prints blanks over the tail of a
                // longer earlier value.
                int radix = (item.kind >> 2) & 3;
                const char* format = radix == 1 ? "%02xh%5s" : radix == 2 ? "%03oo%5s" : "%d%5s";
                print_at(row, column, format, value, " ");
                break;
            }
        }
    }
}

int edit_form(const FormItem* items, int count, int stay) {
    for (int i = 1; i <= count; ++i) print_at(i + 4, 7, "%2d  %-41s:", i, items[i - 1].label);
    for (;;) {
        show_form_values(items, count, kValueColumn);
        print_at(kHelpRow, 7, "%40s", " ");
        int selection = select_from_menu(count + 6, 7, count);
        // 0 and -1 from the menu prompt pass straight to the caller as the leave codes.
        if (selection < 1) return selection;
        print_at(kHelpRow, 7, "Press ESC to leave entry unchanged.");
        const FormItem& item = items[selection - 1];
        int row = selection + 4;
        switch (item.kind & 3) {
            case kFormText: {
                char* text = static_cast<char*>(item.value);
                // Held to 31 characters so that the saved copy below can hold the whole text and
                // its zero.
                int maximum = item.maximum < kTextCopyBytes - 1 ? item.maximum : kTextCopyBytes - 1;
                char old[kTextCopyBytes];
                std::strncpy(old, text, sizeof old - 1);
                old[sizeof old - 1] = 0;
                // When the input is abandoned, the saved text is put back over whatever was typed.
                if (!input_line(row, kValueColumn, maximum, text)) std::strcpy(text, old);
                to_upper_string(text);
                break;
            }
            case kFormYesNo:
                ask_yes_no(row, kValueColumn, static_cast<uint8_t*>(item.value));
                break;
            case kFormWord:
                ask_integer(row, kValueColumn, item.minimum, item.maximum,
                            static_cast<shared::Le16*>(item.value));
                break;
            default: {
                auto* byte = static_cast<uint8_t*>(item.value);
                // The integer prompt writes a 16-bit word, which would run over the neighbour of a
                // single byte. The byte is therefore edited through a temporary and only the low
                // half is stored back, so the item's maximum must not exceed 255.
                shared::Le16 temporary;
                temporary = *byte;
                ask_integer(row, kValueColumn, item.minimum, item.maximum, &temporary);
                *byte = static_cast<uint8_t>(temporary);
                break;
            }
        }
        if (!stay) return selection;
    }
}

}  // namespace zemlar2
