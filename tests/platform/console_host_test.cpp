// What the ANSI host receives for the H19 stream, and the redraw after a
// suspend.
#include "platform/console_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"

namespace {

using platform::ConsoleProfile;

// Opening may itself send bytes to the host; they are taken and dropped here so that a test sees
// only its own.
void open_memory() {
    std::string error;
    ASSERT_TRUE(platform::console_open(ConsoleProfile::memory, -1, -1, &error)) << error;
    (void)platform::console_take_host_output();
}

// The host bytes for an H19 input, starting from the given prelude.
std::string host_for(const std::string& prelude, const std::string& input) {
    // The prelude's bytes are dropped but its effect on the model stays, so a case can start from
    // any cursor position or mode and still compare only what the input sends.
    open_memory();
    for (char ch : prelude) platform::console_out(static_cast<uint8_t>(ch));
    (void)platform::console_take_host_output();
    for (char ch : input) platform::console_out(static_cast<uint8_t>(ch));
    return platform::console_take_host_output();
}

// The host bytes for an H19 input on a host drawing with the DEC set.
std::string dec_host_for(const std::string& input) {
    using namespace platform::detail;
    // The drain lambda has no captures and can reach this string only because it is static. It
    // outlives the call, hence the clear.
    static std::string drained;
    drained.clear();
    HostBuffer out{};
    out.drain = [](HostBuffer& b) {
        drained.append(b.data, b.size);
        // Empties the buffer; otherwise the next drain would append the same bytes again.
        b.size = 0;
    };
    HostState state = host_state_initial(LineDrawing::dec);
    ConsoleModel model{};
    model_reset(model);
    for (char ch : input) {
        // The position is read before model_feed moves the cursor, because host_translate takes
        // the old position together with the updated screen.
        int row = model.screen.cursor_row;
        int column = model.screen.cursor_column;
        H19Op op = model_feed(model, static_cast<uint8_t>(ch));
        host_translate(state, out, model.screen, op, row, column);
    }
    // Whatever did not fill the buffer is still in it and has to be fetched by hand.
    out.drain(out);
    return drained;
}

// Rows and columns count from 0 and are sent with 32 added: at(24, 5) is ESC Y '8' '%'. The host's
// own addresses count from 1, so the same place is 25;6 there.
std::string at(int row, int column) {
    return std::string{'\x1b', 'Y', static_cast<char>(row + 32), static_cast<char>(column + 32)};
}

// Only the bytes sent for the input are compared with the expected host string; the prelude just
// sets the scene.
struct TranslationCase {
    const char* name;
    std::string prelude;
    std::string input;
    std::string host;
};

// A literal is split after \x1b where the next character is a hex digit, since "\x1bE" would be
// read as one longer escape. Erases that must spare host row 25 delete lines instead of clearing
// the display. From row 20, column 4, the rest of host row 21 is erased, three lines are deleted
// from row 22 on, which covers rows 22 to 24, and the cursor goes back to 21;5.
const std::vector<TranslationCase> kTranslations = {
    {"text", "", "Hi", "Hi"},
    {"cursor address, row 24 is host row 25", "\x1bx1", at(24, 5), "\x1b[25;6H"},
    {"address refused: cursor stays", "", at(24, 5), "\x1b[1;6H"},
    {"bell", "", "\a", "\a"},
    {"backspace at column 0 sends nothing", "", "\b", ""},
    {"tab as cursor forward", "", "ab\t", "ab\x1b[6C"},
    {"line feed", "", "\n", "\n"},
    {"line feed on the 25th line sends nothing", "\x1bx1" + at(24, 0), "\n", ""},
    {"clear work area spares host row 25", "",
     "\x1b"
     "E",
     "\x1b[H\x1b[24M\x1b[1;1H"},
    {"clear on row 24 clears host row 25 only", "\x1bx1" + at(24, 3),
     "\x1b"
     "E",
     "\x1b[2K"},
    {"erase to end of line", "", "\x1bK", "\x1b[K"},
    {"erase to end of page spares host row 25", at(20, 4), "\x1bJ",
     "\x1b[K\x1b[22;1H\x1b[3M\x1b[21;5H"},
    {"erase from start of page", at(3, 3),
     "\x1b"
     "b",
     "\x1b[1J"},
    {"erase line", "", "\x1bl", "\x1b[2K"},
    {"erase start of line", "", "\x1bo", "\x1b[1K"},
    {"cursor motions as positions", at(5, 5),
     "\x1b"
     "A\x1b"
     "B\x1b"
     "C\x1b"
     "D\x1bH",
     "\x1b[5;6H\x1b[6;6H\x1b[6;7H\x1b[6;6H\x1b[1;1H"},
    {"reverse index at the top scrolls the region", "", "\x1bI", "\x1bM"},
    {"insert and delete line", at(4, 4), "\x1bL\x1bM", "\x1b[L\r\x1b[M\r"},
    {"delete character", "", "\x1bN", "\x1b[P"},
    {"insert mode inserts before each character", "", "\x1b@ab\x1bOc", "\x1b[@a\x1b[@bc"},
    {"reverse video", "", "\x1bpR\x1bqn", "\x1b[7mR\x1b[27mn"},
    {"erase in reverse video erases plain",
     "\x1bp"
     "x",
     "\x1bK", "\x1b[27m\x1b[K"},
    {"cursor off and on", "", "\x1bx5\x1by5", "\x1b[?25l\x1b[?25h"},
    {"block cursor and start-up reset send nothing", "", "\x1bx4\x1by@", ""},
    {"disabling the 25th line blanks host row 25", "\x1bx1" + at(2, 2), "\x1by1",
     "\x1b[25;1H\x1b[2K\x1b[3;3H"},
    {"colours in ANSI order", "", "\x1bm25", "\x1b[32;45m"},
    {"wrap in the work area", "\x1bv" + at(3, 78), "ab", "ab\r\n"},
    {"wrap on the 25th line", "\x1bx1\x1bv" + at(24, 78), "ab", "ab\r"},
    {"no wrap: back to the last column", "\x1bw" + at(3, 78), "ab", "ab\x1b[4;80H"},
    {"the work area's last cell, then the scroll", "\x1bv" + at(23, 79), "#", "#\r\n"},
    // The host's reverse state is unknown after it: the next character sets its own.
    {"csi sgr passes through", "", "\x1b[1;31mX", "\x1b[1;31m\x1b[27mX"},
    {"csi cursor re-emitted from the model", "", "\x1b[40;3H", "\x1b[24;3H"},
    {"csi erase display 2 spares host row 25", at(3, 3), "\x1b[2J", "\x1b[H\x1b[24M\x1b[4;4H"},
    {"csi others dropped", "", "\x1b[?1049h\x1b[5n", ""},
    {"cursor report sends nothing to the host", "", "\x1bn", ""},
};

TEST(ConsoleHost, TranslatesEveryOperation) {
    for (const TranslationCase& c : kTranslations) {
        SCOPED_TRACE(c.name);
        // PrintToString escapes the control bytes, so a failure shows readable text and does not
        // act on the terminal running the test.
        EXPECT_EQ(testing::PrintToString(host_for(c.prelude, c.input)),
                  testing::PrintToString(c.host));
    }
}

TEST(ConsoleHost, RemoteResetSparesHostRow25) {
    open_memory();
    for (char ch : "\x1bx1" + at(24, 0) + "legend" + at(2, 2))
        platform::console_out(static_cast<uint8_t>(ch));
    (void)platform::console_take_host_output();
    // The sequence arrives by the remote entry point, one byte at a time. The expected answer
    // clears with a delete of 24 lines, not with an erase of the display, which would take the
    // legend on row 25 too.
    platform::console_out_remote(27);
    platform::console_out_remote('z');
    EXPECT_EQ(testing::PrintToString(platform::console_take_host_output()),
              testing::PrintToString(std::string("\x1b[0m\x1b(B\x1b[?25h\x1b[H\x1b[24M\x1b[H")));
}

TEST(ConsoleHost, FrameBecomesBoxDrawing) {
    // ESC F turns graphics on and ESC G turns it off, so the first f is a corner and the one after
    // ESC G is a plain letter. The drawing comes out as UTF-8 with no change of character set.
    std::string out = host_for("",
                               "\x1b"
                               "Ffac\x1bGf" +
                                   at(1, 0) +
                                   "\x1b"
                                   "F`ed");
    EXPECT_EQ(out, "\u250c\u2500\u2510f\x1b[2;1H\u2502\u2514\u2518");
}

TEST(ConsoleHost, DecGraphicsTable) {
    // The frame letters and their DEC special graphics counterparts.
    const std::pair<char, char> kFrame[] = {{'f', 'l'}, {'c', 'k'}, {'e', 'm'}, {'d', 'j'},
                                            {'a', 'q'}, {'`', 'x'}, {'b', 'n'}, {'v', 't'},
                                            {'t', 'u'}, {'u', 'v'}, {'s', 'w'}};
    for (auto [h19, dec] : kFrame) EXPECT_EQ(platform::detail::host_graphics_dec(h19), dec) << h19;
    // Every graphics character (5Eh-7Eh) has a Unicode drawing and either a
    // DEC letter or a stand-in; no other character has any.
    for (int ch = 0; ch < 256; ++ch) {
        // The loop counts in int because a uint8_t counter would wrap from 255 to 0 and never end.
        auto byte = static_cast<uint8_t>(ch);
        bool graphic = ch >= 0x5E && ch <= 0x7E;
        EXPECT_EQ(platform::detail::host_graphics_utf8(byte) != nullptr, graphic) << ch;
        EXPECT_EQ((platform::detail::host_graphics_dec(byte) != 0) +
                      (platform::detail::host_graphics_stand_in(byte) != 0),
                  graphic ? 1 : 0)
            << ch;
    }
}

// The graphics characters the h19 terminfo does not name, each with its
// nearest glyph in both drawings.
TEST(ConsoleHost, EveryGraphicsCharacterHasItsGlyph) {
    struct Glyph {
        char h19;
        const char* utf8;
        char dec;       // DEC letter, or 0
        char stand_in;  // plain character when there is no DEC letter
    };
    const Glyph kGlyphs[] = {
        {'^', "\u2022", '~', 0},  {'_', "\u25e5", 'a', 0}, {'j', "\u00f7", 0, '/'},
        {'l', "\u2597", 'a', 0},  {'m', "\u2596", 'a', 0}, {'n', "\u2598", 'a', 0},
        {'o', "\u259d", 'a', 0},  {'p', "\u2580", 'a', 0}, {'q', "\u2590", 'a', 0},
        {'r', "\u25e4", 'a', 0},  {'w', "\u2573", 0, 'X'}, {'x', "\u2571", 0, '/'},
        {'y', "\u2572", 0, '\\'}, {'|', "\u258f", 'x', 0}, {'}', "\u2595", 'x', 0},
        {'~', "\u00b6", 0, 'P'},
    };
    for (const Glyph& g : kGlyphs) {
        SCOPED_TRACE(std::string(1, g.h19));
        // On the UTF-8 host, through the whole console.
        EXPECT_EQ(host_for("", std::string("\x1b") + "F" + g.h19 + "\x1bG"), g.utf8);
        // On a host without UTF-8, in the line-drawing set or as the stand-in.
        EXPECT_EQ(dec_host_for(std::string("\x1b") + "F" + g.h19),
                  g.dec ? std::string("\x1b(0") + g.dec : std::string(1, g.stand_in));
    }
}

TEST(ConsoleHost, DecLineDrawingSwitchesCharset) {
    // 'j' has no DEC letter: its stand-in goes out in the text set.
    EXPECT_EQ(dec_host_for("\x1b"
                           "Ffaj\x1bGx"),
              "\x1b(0lq\x1b(B/x");
}

// The drawing follows the codeset of the locale the environment names.
TEST(ConsoleHost, LocaleDecidesUtf8) {
    struct Case {
        const char* lc_all;
        bool utf8;
    };
    const Case cases[] = {
        {"C.UTF-8", true},
        {"C.utf8", true},
        {"C", false},
        {"POSIX", false},
        // Not installed here: judged by its name.
        {"xx_YY.UTF-8", true},
        {"xx_YY.ISO-8859-1", false},
    };
    const char* saved = std::getenv("LC_ALL");
    // Copied at once, since the setenv calls below may invalidate the pointer getenv returned.
    std::string kept = saved ? saved : "";
    for (const Case& c : cases) {
        setenv("LC_ALL", c.lc_all, 1);
        // The answer has to follow the environment on each call; one remembered from the first
        // case would fail at "C".
        EXPECT_EQ(platform::detail::host_locale_utf8(), c.utf8) << c.lc_all;
    }
    // An unset variable is restored as unset, because an empty one is not the same state.
    if (saved)
        setenv("LC_ALL", kept.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST(ConsoleHost, ResumeRedrawsTheWholeScreen) {
    open_memory();
    // Leaves something of each kind to restore: plain text, reverse video behind an untouched
    // cell, a graphics character, the 25th line, and a hidden cursor away from the text.
    std::string screen = "\x1bx1" + at(0, 0) + "top" + at(2, 1) + "\x1bpREV\x1bq" + at(3, 0) +
                         "\x1b"
                         "Ff\x1bG" +
                         at(24, 0) + "status" + at(5, 7) + "\x1bx5";
    for (char ch : screen) platform::console_out(static_cast<uint8_t>(ch));
    (void)platform::console_take_host_output();
    platform::console_suspend();
    platform::console_resume();
    std::string out = platform::console_take_host_output();
    // The scrolling region and the attributes are set before any text. Rows with nothing on them
    // are skipped, and the blank before REV is sent in plain video. The cursor's place and its
    // hidden state come last, since drawing would disturb the position.
    EXPECT_EQ(out,
              "\x1b[1;24r\x1b[0m\x1b(B\x1b[?25h\x1b[H\x1b[2J"
              "\x1b[1;1Htop"
              "\x1b[3;1H \x1b[7mREV"
              "\x1b[4;1H\x1b[27m\u250c"
              "\x1b[25;1Hstatus"
              "\x1b[6;8H\x1b[?25l");
}

// The way out puts the cursor right under what the screen shows last.
TEST(ConsoleHost, RestoreTextLeavesTheCursorUnderTheLastWords) {
    // free_row counts from 0 and is the row below the last one in use, so 25 means that the whole
    // screen is taken.
    struct Case {
        const char* name;
        std::string screen;
        int free_row;
        std::string ansi_cursor;
        std::string h19_cursor;
    };
    // The farewell stands on row 1, so row 2 is free: 3;1 for ANSI, and ESC Y with '"' (32 + 2)
    // for the H19. For 24 and 25 the H19 is sent to row 23 ('7' is 32 + 23) and steps down with a
    // line feed. ANSI can address host row 25 directly and needs the line feed only when that row
    // is used as well.
    const Case cases[] = {
        {"blank screen", "", 0, "\x1b[1;1H", "\x1bY  "},
        {"the farewell after a clear", "\r\nThank you for using ZEMLAR\r\n", 2, "\x1b[3;1H",
         "\x1bY\" "},
        {"reverse blanks count", at(5, 0) + "\x1bp \x1bq", 6, "\x1b[7;1H", "\x1bY& "},
        {"the last work row used", at(23, 70) + "x", 24, "\x1b[25;1H", "\x1bY7 \r\n"},
        {"the 25th line used", "\x1bx1" + at(24, 0) + "legend", 25, "\x1b[25;1H\r\n",
         "\x1bY7 \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_memory();
        for (char ch : c.screen) platform::console_out(static_cast<uint8_t>(ch));
        int row = platform::detail::host_first_free_row(platform::console_screen());
        EXPECT_EQ(row, c.free_row);
        std::string ansi = platform::detail::host_restore_text(ConsoleProfile::ansi, row);
        std::string h19 = platform::detail::host_restore_text(ConsoleProfile::h19, row);
        // Only the tail is compared, so the cursor must be placed after all the other resets. A
        // text shorter than the expected tail would make substr throw.
        EXPECT_EQ(testing::PrintToString(ansi.substr(ansi.size() - c.ansi_cursor.size())),
                  testing::PrintToString(c.ansi_cursor));
        EXPECT_EQ(testing::PrintToString(h19.substr(h19.size() - c.h19_cursor.size())),
                  testing::PrintToString(c.h19_cursor));
    }
}

TEST(ConsoleHost, RestoreTextResetsEverything) {
    // Without a row the cursor goes to host row 25. The loop checks that each part is present, not
    // the order they come in.
    std::string text = platform::detail::host_restore_text(ConsoleProfile::ansi);
    for (const char* part : {"\x1b[r", "\x1b[0m", "\x1b[?25h", "\x1b(B", "\x1b[25;1H"})
        EXPECT_NE(text.find(part), std::string::npos) << testing::PrintToString(std::string(part));
}

}  // namespace
