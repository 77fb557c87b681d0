/*
 * Pins string helpers to literal cases: upper-casing leaves digits and punctuation alone,
 * stripping edits the caller's array, and the search returns a zero-based index or -1.
 */
#include "zemlar2/screen/text.h"

#include <gtest/gtest.h>

namespace {

using namespace zemlar2;

TEST(Text, UpperCaseAndLeadingBlanks) {
    char a[] = "standard 1z!";
    EXPECT_STREQ(to_upper_string(a), "STANDARD 1Z!");
    char b[] = " \t\t name ";
    strip_leading_blanks(b);
    EXPECT_STREQ(b, "name ");
    char c[] = "   ";
    strip_leading_blanks(c);
    EXPECT_STREQ(c, "");
}

TEST(Text, FindPattern) {
    struct Case {
        const char* text;
        const char* pattern;
        int position;
    } cases[] = {
        {"hello world", "world", 6},
        {"hello", "l?o", 2},
        {"abc", "abcd", -1},
        {"abc", "???", 0},
        {"abc", "x", -1},
        {"login:", ":", 5},
        {"aab", "ab", 1},
    };
    // A ? stands for one character, so l?o finds llo at 2.
    for (const Case& c : cases) EXPECT_EQ(find_pattern(c.text, c.pattern), c.position) << c.text;
}

}  // namespace
