/*
 * Checks format_into through fmt, a helper that returns the formatted text as a string. The
 * expected texts pin down where it differs from the C library's printf: integers are 16 bits wide,
 * hex digits are capitals, conversion letters work in either case, and missing arguments print as
 * empty or 0.
 */
#include "zemlar2/screen/format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zemlar2::format_into;

template <typename... Args>
std::string fmt(const char* format, Args... args) {
    // Larger than the 200-character limit on text, so the cut tested below comes from format_into
    // and not from this buffer.
    char out[256];
    format_into(out, sizeof out, format, args...);
    return out;
}

TEST(Format, Conversions) {
    EXPECT_EQ(fmt("Version   %d.%02d", 2, 10), "Version   2.10");
    EXPECT_EQ(fmt("%u", 65535), "65535");
    // The same 16 bits as the line above, read as signed: FFFFh is -1.
    EXPECT_EQ(fmt("%d", 65535), "-1");
    EXPECT_EQ(fmt("%d", -32768), "-32768");
    EXPECT_EQ(fmt("%x", 255), "FF");
    EXPECT_EQ(fmt("%02xh", 13), "0Dh");
    EXPECT_EQ(fmt("%o", 8), "10");
    EXPECT_EQ(fmt("%03oo", 7), "007o");
    EXPECT_EQ(fmt("%c%c", 'A', 'b'), "Ab");
    EXPECT_EQ(fmt("%S|%D|%X", "s", 5, 10), "s|5|A");
}

TEST(Format, WidthsAndJustification) {
    EXPECT_EQ(fmt("%5u|", 42), "   42|");
    EXPECT_EQ(fmt("%-5u|", 42), "42   |");
    // The sign counts towards the width and stands before the zeros.
    EXPECT_EQ(fmt("%05d", -42), "-0042");
    EXPECT_EQ(fmt("%3d:%02d", 10, 0), " 10:00");
    EXPECT_EQ(fmt("%3d:%02d", 0, 59), "  0:59");
    EXPECT_EQ(fmt("%2d  %-41s:", 3, "Label"), " 3  Label                                    :");
    // A value wider than its width is not cut.
    EXPECT_EQ(fmt("%2d", 12345), "12345");
    EXPECT_EQ(fmt("%-15.10s|", "ABCDEFGHIJKL"), "ABCDEFGHIJ     |");
    EXPECT_EQ(fmt("%79s", " ").size(), 79u);
}

TEST(Format, OtherCharactersAfterPercentPrintThemselves) {
    EXPECT_EQ(fmt("100%%"), "100%");
    EXPECT_EQ(fmt("%z"), "z");
    EXPECT_EQ(fmt("%"), "");
}

TEST(Format, TextIsCutAt200CharactersAndMissingArgumentsAreEmpty) {
    std::string longer(300, 'x');
    EXPECT_EQ(fmt("%s", longer.c_str()).size(), 200u);
    EXPECT_EQ(fmt("[%s][%d]"), "[][0]");
}

// Five bytes hold four characters and the terminator. The return value counts what was stored, 4,
// not the 8 that the whole text needed, as snprintf would.
TEST(Format, MemoryOutputIsAlwaysTerminated) {
    char out[5];
    size_t n = format_into(out, sizeof out, "%s", "abcdefgh");
    EXPECT_EQ(n, 4u);
    EXPECT_STREQ(out, "abcd");
}

}  // namespace
