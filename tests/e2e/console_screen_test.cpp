// The built zemlar's screen on a pseudo-terminal: a resize and the way out.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <string>

#include "tests/e2e/pty_session.h"

namespace {

void resize(int master, unsigned short rows) {
    winsize size{rows, 80, 0, 0};
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
}

TEST(ConsoleScreen, AResizeBackTo80x25RedrawsEveryRow) {
    e2e::Zemlar z = e2e::new_zemlar_folder();
    e2e::start_zemlar(&z, {}, "ansi");
    ASSERT_TRUE(e2e::wait_for(z.master, "Help Menu")) << e2e::screen();
    e2e::pump(z.master, 200);
    std::string small;
    resize(z.master, 23);
    e2e::pump(z.master, 300, &small);
    // Too small for the screen: nothing is drawn into it.
    EXPECT_EQ(small.find("\x1b[1;24r"), std::string::npos);
    std::string redrawn;
    resize(z.master, 25);
    e2e::pump(z.master, 300, &redrawn);
    size_t start = redrawn.find("\x1b[1;24r");
    ASSERT_NE(start, std::string::npos);
    EXPECT_NE(redrawn.find("Help Menu", start), std::string::npos);
    // The 25th line (host row 25) with the connect clock comes back too.
    size_t row25 = redrawn.find("\x1b[25;1H", start);
    ASSERT_NE(row25, std::string::npos);
    EXPECT_EQ(redrawn.find("0:00", row25), row25 + 7 + 76);
    e2e::type(z.master, "10\r");
    e2e::finish_zemlar(&z);
}

TEST(ConsoleScreen, AfterQuitTheShellGoesOnUnderTheFarewell) {
    for (const char* profile : {"ansi", "h19"}) {
        SCOPED_TRACE(profile);
        e2e::Zemlar z = e2e::new_zemlar_folder();
        e2e::start_zemlar(&z, {}, profile);
        ASSERT_TRUE(e2e::wait_for(z.master, "Help Menu")) << e2e::screen();
        e2e::type(z.master, "10\r");
        e2e::finish_zemlar(&z);
        // The farewell is on row 1 of the cleared screen; the terminal is
        // given back with the cursor at the start of row 2, nothing after.
        size_t farewell = z.host_output.rfind("Thank you for using ZEMLAR");
        ASSERT_NE(farewell, std::string::npos);
        std::string cursor = std::string(profile) == "ansi" ? "\x1b[3;1H" : "\x1bY\" ";
        size_t restored = z.host_output.rfind(cursor);
        ASSERT_NE(restored, std::string::npos);
        EXPECT_GT(restored, farewell);
        EXPECT_EQ(restored + cursor.size(), z.host_output.size());
    }
}

}  // namespace
