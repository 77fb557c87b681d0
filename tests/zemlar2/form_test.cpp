// The numbered settings form.
#include "zemlar2/screen/form.h"

#include <gtest/gtest.h>

#include <cstring>

#include "program_harness.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace testing_zemlar;
using namespace zemlar2;

// The form's items hold raw pointers into this struct, so a Values has to outlive the vector that
// items() builds from it.
struct Values {
    char name[20] = "OLD.TXT";
    uint8_t flag = 0xFF;
    shared::Le16 word;
    uint8_t byte = 13;
    uint8_t decimal = 8;
};

// For the number kinds the last two fields are the lowest and highest value taken: the tests enter
// 250 for the word, exactly its minimum, and have 256 refused for the hex byte, one above its
// maximum.
std::vector<FormItem> items(Values& v) {
    return {
        {"Save file name", kFormText, v.name, 0, 17},
        {"Block transfer enabled", kFormYesNo, &v.flag, 0, 0},
        {"Remote input buffer size", kFormWord, &v.word, 250, 30000},
        {"  XOFF character (outgoing)", kFormHexByte, &v.byte, 0, 255},
        {"Tab increment", kFormByte, &v.decimal, 1, 16},
    };
}

TEST(Form, LayoutAndValueStyles) {
    fresh_program_state();
    Values v;
    v.word = 1000;
    auto form = items(v);
    int result = -9;
    call_with_keys(Typed("Q\r"), [&] { result = edit_form(form.data(), 5, 1); });
    EXPECT_EQ(result, 0);
    // Items take one row each from the row passed in, so five items fill rows 5 to 9 and the
    // prompt follows on row 11. Values start at column 54.
    EXPECT_EQ(console_row(5).substr(7, 54),
              " 1  Save file name                           : OLD.TXT");
    EXPECT_EQ(console_row(6).substr(54, 3), "Yes");  // FFh shows as Yes
    // The trailing blanks are part of the check: the value is padded, so a longer one shown before
    // it leaves no digits behind.
    EXPECT_EQ(console_row(7).substr(54, 9), "1000     ");
    EXPECT_EQ(console_row(8).substr(54, 3), "0Dh");
    EXPECT_EQ(console_row(9).substr(54, 6), "8     ");
    EXPECT_NE(console_row(11).find("<-- Enter a number"), std::string::npos);
}

TEST(Form, EditsOneValueInPlace) {
    fresh_program_state();
    Values v;
    v.word = 1000;
    auto form = items(v);
    // 1000 becomes 250 with no trace of the old fourth digit.
    call_with_keys(Typed("3\r250\rQ\r"), [&] { edit_form(form.data(), 5, 1); });
    EXPECT_EQ(static_cast<uint16_t>(v.word), 250);
    EXPECT_EQ(console_row(7).substr(54, 8), "250     ");
    // Text starts empty, ESC brings the old text back, upper-cased either way.
    std::strcpy(v.name, "keep.me");
    int result = -9;
    // With 0 as the last argument the form returns after a single edit, here with 1, and needs no
    // Q. With 1 it goes on asking until Q, which returns 0.
    call_with_keys(Typed("1\rnew\x1b"), [&] { result = edit_form(form.data(), 5, 0); });
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(v.name, "KEEP.ME");
    call_with_keys(Typed("1\rnew.txt\r"), [&] { edit_form(form.data(), 5, 0); });
    EXPECT_STREQ(v.name, "NEW.TXT");
}

TEST(Form, ByteItemsKeepTheirValueOnARefusal) {
    fresh_program_state();
    Values v;
    auto form = items(v);
    // The second step waits for the refusal before its keys are pushed, so they cannot be taken as
    // part of the answer 256.
    std::vector<Step> steps{{"", Typed("4\r256\r")},
                            {"Sorry, your response is out of range.", {"\x1b", "\x1b", "t", "\r"}}};
    int result = -9;
    call_with_steps(steps, [&] { result = edit_form(form.data(), 5, 1); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(v.byte, 13);
    // An empty answer keeps the value too.
    call_with_keys(Typed("5\r\rQ\r"), [&] { edit_form(form.data(), 5, 1); });
    EXPECT_EQ(v.decimal, 8);
    // The H in front makes the answer hexadecimal: H7F is stored as 127.
    call_with_keys(Typed("4\rH7F\rQ\r"), [&] { edit_form(form.data(), 5, 1); });
    EXPECT_EQ(v.byte, 0x7F);
}

}  // namespace
