// The key legend and the connect clock on the 25th line.
#include "zemlar2/screen/status_line.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/console.h"
#include "program_harness.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace testing_zemlar;
using namespace zemlar2;

// The legend without its attribute slots, and where the slots are.
std::string visible(const char* legend, std::vector<int>* slots) {
    std::string text;
    for (int i = 0; legend[i]; ++i) {
        if (legend[i] == 27) {
            slots->push_back(i);
            ++i;
            continue;
        }
        text.push_back(legend[i]);
    }
    return text;
}

TEST(StatusLine, LegendHas73VisibleCharacters) {
    fresh_program_state();
    build_key_legend();
    std::vector<int> slots;
    std::string text = visible(session().key_legend, &slots);
    EXPECT_EQ(text, "f0:AUTO f1:PRINT f2:FF f3:send f4:RESUME f5:save f6:      f7:     f8:FKEY");
    EXPECT_EQ(text.size(), 73u);
    EXPECT_EQ(slots.size(), 14u);
    EXPECT_EQ(std::strlen(session().key_legend), 101u);
    session().save_file_handle = 5;
    session().send_file_handle = 6;
    build_key_legend();
    slots.clear();
    text = visible(session().key_legend, &slots);
    EXPECT_EQ(text, "f0:AUTO f1:PRINT f2:FF f3:SEND f4:RESUME f5:SAVE f6:STORE f7:     f8:FKEY");
}

TEST(StatusLine, FlagsHighlightTheirLabels) {
    fresh_program_state();
    session().save_file_handle = 5;
    build_key_legend();
    session().print_on = 1;
    session().capture_on = 1;
    session().fkey_pending = 1;
    draw_status_line(1);
    const platform::ConsoleScreen& screen = platform::console_screen();
    EXPECT_EQ(console_row(24).substr(0, 16), "f0:AUTO f1:PRINT");
    EXPECT_FALSE(screen.cells[24][3].reverse);   // AUTO
    EXPECT_TRUE(screen.cells[24][11].reverse);   // PRINT
    EXPECT_TRUE(screen.cells[24][44].reverse);   // SAVE
    EXPECT_FALSE(screen.cells[24][52].reverse);  // STORE
    EXPECT_TRUE(screen.cells[24][69].reverse);   // FKEY
    EXPECT_FALSE(screen.cells[24][16].reverse);  // the blank after PRINT
}

TEST(StatusLine, PutOffWhileInputWaitsUnlessForced) {
    fresh_program_state();
    build_key_legend();
    ring_put(session().remote_input, 'x');
    session().status_line_dirty = 0;
    draw_status_line(0);
    EXPECT_EQ(session().status_line_dirty, 1);
    draw_status_line(1);
    EXPECT_EQ(session().status_line_dirty, 0);
}

// A redraw put off while input waited, and the status line hidden after
// (the Setup Menu's "Display status line during connect"): terminal mode
// redraws while the flag is set, so a flag left set would send a cursor
// move on every pass, and the machine would never be idle.
TEST(StatusLine, AHiddenStatusLineOwesNoRedraw) {
    fresh_program_state();
    build_key_legend();
    ring_put(session().remote_input, 'x');
    draw_status_line(0);
    ASSERT_EQ(session().status_line_dirty, 1);
    uint8_t byte = 0;
    ASSERT_TRUE(ring_get(session().remote_input, &byte));
    settings().show_status_line = 0;  // plain_text_display stays Yes
    platform::console_take_host_output();
    draw_status_line(0);
    EXPECT_NE(platform::console_take_host_output(), "");  // the cursor put back
    EXPECT_EQ(session().status_line_dirty, 0);
}

TEST(StatusLine, ConnectClock) {
    struct Case {
        uint16_t seconds;
        const char* shown;
    } cases[] = {{600, " 10:00"}, {59, "  0:59"}, {0, "  0:00"}, {65535, "1092:15"}};
    for (const Case& c : cases) {
        fresh_program_state();
        session().connect_seconds = c.seconds;
        draw_connect_clock();
        EXPECT_EQ(console_row(24).substr(74, std::strlen(c.shown) > 6 ? 6 : std::strlen(c.shown)),
                  std::string(c.shown).substr(0, 6));
    }
    // Reverse video while on line.
    fresh_program_state();
    session().clock_state = 1;
    draw_connect_clock();
    EXPECT_TRUE(platform::console_screen().cells[24][77].reverse);
    settings().carrier_mask = 0;
    draw_connect_clock();
    EXPECT_FALSE(platform::console_screen().cells[24][77].reverse);
}

TEST(StatusLine, NothingIsSentWithoutTheStatusLineAndWithRawDisplay) {
    fresh_program_state();
    settings().show_status_line = 0;
    settings().plain_text_display = 0;
    platform::console_take_host_output();
    draw_status_line(1);
    EXPECT_EQ(platform::console_take_host_output(), "");
}

}  // namespace
