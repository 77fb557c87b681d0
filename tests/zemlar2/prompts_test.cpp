// The line editor, the yes/no and integer prompts and the menu selection.
#include "zemlar2/screen/prompts.h"

#include <gtest/gtest.h>

#include "program_harness.h"
#include "zemlar2/screen/keyboard.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace testing_zemlar;
using namespace zemlar2;

// Types the keys into a field at row 5, column 10 and returns what the buffer holds afterwards.
// The buffer starts as "old", so a result without those letters shows that the entry replaced the
// former text. The result starts at -9 and keeps that value if input_line is still waiting when
// the keys run out. The maximum must stay below 80 to leave room for the terminating zero.
std::string line_after(const std::vector<std::string>& keys, int maximum, int* result) {
    char buffer[80] = "old";
    *result = -9;
    call_with_keys(keys, [&] { *result = input_line(5, 10, maximum, buffer); });
    return buffer;
}

TEST(Prompts, InputLineEditsAFreshField) {
    fresh_program_state();
    int result = 0;
    EXPECT_EQ(line_after(Typed("10\r"), 2, &result), "10");
    EXPECT_EQ(result, 1);
    // A third character is refused with the message and not stored.
    EXPECT_EQ(line_after(Typed("103\r"), 2, &result), "10");
    EXPECT_TRUE(screen_contains("Sorry, your response is too long."));
    // Backspace in an empty field does nothing; DEL takes a character back.
    EXPECT_EQ(line_after(Typed("\bab\x7f"
                               "c\r"),
                         5, &result),
              "ac");
    // Ctrl-U and Ctrl-X start again.
    EXPECT_EQ(line_after(Typed("abc\x15xy\r"), 5, &result), "xy");
    EXPECT_EQ(line_after(Typed("abc\x18z\r"), 5, &result), "z");
    // ESC empties the buffer and reports it.
    EXPECT_EQ(line_after(Typed("abc\x1b"), 5, &result), "");
    // ESC gives 0 where Enter gave 1, so a caller can tell a cancelled entry from an accepted one
    // even though the text is empty in both.
    EXPECT_EQ(result, 0);
    // Other control keys and function keys are ignored.
    EXPECT_EQ(line_after({"a", "\x01", "\x1bS", "b", "\r"}, 5, &result), "ab");
}

TEST(Prompts, InputLineShowsOnlyTheNewText) {
    fresh_program_state();
    int result = 0;
    // Nothing is typed into the field here, so its six columns must be blank: the former "old" may
    // not stay visible.
    line_after(Typed("\b\r"), 6, &result);
    EXPECT_EQ(console_row(5).substr(10, 6), "      ");
    // The literal is split because a hex escape takes every hex digit that follows: "\x15d" would
    // be one oversized character instead of Ctrl-U and a d.
    line_after(Typed("abc\x15"
                     "d\r"),
               6, &result);
    EXPECT_EQ(console_row(5).substr(10, 6), "d     ");
}

// The range check works on the number cut to 16 bits: 70000 - 65536 = 4464, which passes from 0 up
// but fails with a minimum of 5000. The letter may stand before or after the digits, so H1F and
// 1FH both give 1 * 16 + 15 = 31. 19O is refused because 9 is no octal digit. Enter alone returns
// 1 and leaves the value as it was.
TEST(Prompts, AskIntegerRadixesAndRange) {
    struct Case {
        const char* typed;
        uint16_t minimum, maximum;
        int result;
        uint16_t value;  // 777 when unchanged
        const char* message;
    } cases[] = {
        {"H1F\r", 0, 65535, 1, 31, nullptr},
        {"1FH\r", 0, 65535, 1, 31, nullptr},
        {"1fh\r", 0, 65535, 1, 31, nullptr},
        {"31\r", 0, 65535, 1, 31, nullptr},
        {"O17\r", 0, 65535, 1, 15, nullptr},
        {"17O\r", 0, 65535, 1, 15, nullptr},
        {"\r", 0, 65535, 1, 777, nullptr},
        {"70000\r", 0, 65535, 1, 4464, nullptr},
        {"70000\r", 5000, 65535, 0, 777, "Sorry, your response is out of range."},
        {"256\r", 0, 255, 0, 777, "Sorry, your response is out of range."},
        {"H\r", 0, 65535, 0, 777, "Please enter an integer in octal, decimal, or hex"},
        {"19O\r", 0, 65535, 0, 777, "Please enter an integer in octal, decimal, or hex"},
        {"-1\r", 0, 65535, 0, 777, "Please enter an integer in octal, decimal, or hex"},
        {"\x1b", 0, 65535, 0, 777, nullptr},
    };
    for (const Case& c : cases) {
        fresh_program_state();
        shared::Le16 value;
        value = 777;
        int result = -9;
        // A refused answer waits for ESC, then asks again; ESC ends the prompt.
        std::vector<Step> steps{{"", Typed(c.typed)}};
        // The message is checked by waiting for it. If it never shows, the prompt is abandoned
        // before the ESC keys and the result stays -9, which fails the comparison below.
        if (c.message) steps.push_back({c.message, {"\x1b", "\x1b"}});
        session().setup_modified = 0;
        call_with_steps(steps, [&] { result = ask_integer(5, 54, c.minimum, c.maximum, &value); });
        EXPECT_EQ(result, c.result) << c.typed;
        EXPECT_EQ(static_cast<uint16_t>(value), c.value) << c.typed;
        // An accepted number sets the flag even though the value here is a local outside the
        // settings. Enter alone also returns 1 but changes nothing, so it must leave the flag at
        // 0.
        EXPECT_EQ(session().setup_modified, c.result == 1 && c.typed[0] != '\r') << c.typed;
    }
}

// The value starts at 7, neither yes (1) nor no (0), so a cancelled prompt that wrote to it would
// show. An answer that is not understood keeps the prompt going: after "maybe" the ESC ends it
// with 0, and after an empty line "yes" is still taken.
TEST(Prompts, AskYesNo) {
    struct Case {
        std::vector<std::string> keys;
        int result;
        uint8_t value;
    } cases[] = {
        {Typed("y\r"), 1, 1},     {Typed("YES\r"), 1, 1}, {Typed("n\r"), 1, 0},
        {Typed("No\r"), 1, 0},    {Key("\x1b"), 0, 7},    {Typed("maybe\r\x1b"), 0, 7},
        {Typed("\ryes\r"), 1, 1},
    };
    for (const Case& c : cases) {
        fresh_program_state();
        uint8_t value = 7;
        int result = -9;
        call_with_keys(c.keys, [&] { result = ask_yes_no(5, 54, &value); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(value, c.value);
    }
    // An empty answer rings and asks again.
    fresh_program_state();
    uint8_t value = 0;
    // The keys run out after Enter, so the call is abandoned while it waits, with the message
    // still on the screen to be looked at.
    call_with_keys(Typed("\r"), [&] { ask_yes_no(5, 54, &value); });
    EXPECT_TRUE(screen_contains("Please respond YES or NO or press ESC to exit."));
}

// The mark depends on where the answer is stored: the same prompt leaves the flag alone for a
// local variable and sets it for a field of the settings.
TEST(Prompts, YesNoIntoTheSettingsMarksTheSetupModified) {
    fresh_program_state();
    session().setup_modified = 0;
    uint8_t outside = 0;
    call_with_keys(Typed("y\r"), [&] { ask_yes_no(5, 54, &outside); });
    EXPECT_EQ(session().setup_modified, 0);
    call_with_keys(Typed("n\r"), [&] { ask_yes_no(5, 54, &settings().full_duplex); });
    EXPECT_EQ(session().setup_modified, 1);
    EXPECT_EQ(settings().full_duplex, 0);
}

// The last argument is the highest choice: 8 is taken, while 0 and 9 are both refused, which
// leaves the prompt waiting and the result at -99. A leading space and anything after the digit
// are ignored, q gives 0 and t gives -1.
TEST(Prompts, SelectFromMenu) {
    struct Case {
        std::vector<std::string> keys;
        int result;
    } cases[] = {
        {Typed("5X\r"), 5}, {Typed(" 7\r"), 7},     {Typed("q\r"), 0},   {Typed("t\r"), -1},
        {Typed("8\r"), 8},  {Typed("0\r9\r"), -99}, {Typed("\r1\r"), 1},
    };
    for (const Case& c : cases) {
        fresh_program_state();
        int result = -99;
        call_with_keys(c.keys, [&] { result = select_from_menu(12, 7, 8); });
        EXPECT_EQ(result, c.result);
    }
}

TEST(KeyQueue, FunctionKeysArriveAsOneCodeAndEscAlone) {
    fresh_program_state();
    std::vector<uint8_t> got;
    // Six groups give eight codes. ESC S, ESC E and ESC 1 A each become one code, while ESC [ A is
    // no known function key and comes through as its three bytes.
    call_with_keys({"\x1bS", "\x1b", "a",
                    "\x1b"
                    "E",
                    "\x1b"
                    "1A",
                    "\x1b"
                    "[A"},
                   [&] {
                       for (int i = 0; i < 8; ++i) got.push_back(get_key());
                   });
    std::vector<uint8_t> expected{151, 27, 'a', 214, 215, 27, '[', 'A'};
    EXPECT_EQ(got, expected);
}

// ring_put answers 0 for a byte it has no room for, and the 255 keys already queued stay.
TEST(KeyQueue, A256thKeyIsDropped) {
    fresh_program_state();
    RingBuffer& queue = session().key_queue;
    for (int i = 0; i < 255; ++i) EXPECT_EQ(ring_put(queue, 'k'), 1);
    EXPECT_EQ(ring_put(queue, 'x'), 0);
    EXPECT_EQ(queue.free, 0);
}

// Codes 150 and 158 map 20 lower, to 130 and 138; 215 and 226 map 70 lower, to 145 and 156. The
// pairs 149 and 213, 150 and 214, 170 and 234 lie 64 apart and share an index. 255 answers a code
// without one, such as the plain letter 65.
TEST(KeyQueue, FunctionKeyIndex) {
    struct Case {
        uint8_t code, index;
    } cases[] = {{150, 130}, {158, 138}, {214, 130}, {215, 145}, {226, 156}, {170, 128},
                 {234, 128}, {149, 129}, {213, 129}, {159, 255}, {140, 255}, {65, 255}};
    for (const Case& c : cases) EXPECT_EQ(function_key_index(c.code), c.index) << int(c.code);
}

}  // namespace
