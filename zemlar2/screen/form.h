// The numbered settings form: labelled values, each shown in its own style,
// edited one at a time through the menu-selection prompt.
#pragma once

#include <cstdint>

namespace zemlar2 {

// kind bits 0-1: the value's type; bits 2-3 (integers only): the display radix.
constexpr uint8_t kFormText = 0;
constexpr uint8_t kFormYesNo = 1;
constexpr uint8_t kFormWord = 2;
constexpr uint8_t kFormByte = 3;
constexpr uint8_t kFormHex = 0x04;
constexpr uint8_t kFormOctal = 0x08;
constexpr uint8_t kFormHexByte = kFormByte | kFormHex;  // 7

struct FormItem {
    const char* label;  // printed left-justified in 41 columns
    uint8_t kind;
    void* value;       // the text buffer, the yes/no byte, the word (Le16) or the byte
    uint16_t minimum;  // integers only
    uint16_t maximum;  // integers; for text the maximum length
};

// Draws all values at the column (the forms use 54).
void show_form_values(const FormItem* items, int count, int column);
// Runs the form; returns 0 ('Q'), -1 ('T') or, when stay is 0, the item edited.
int edit_form(const FormItem* items, int count, int stay);

}  // namespace zemlar2
