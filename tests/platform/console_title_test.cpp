// The host terminal's title: set in the ansi profile only, the one found
// saved on the terminal's title stack first and brought back whenever the
// terminal is given back. The host terminal is a pseudo-terminal here.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"
#include "platform/console_host.h"

namespace {

using platform::ConsoleProfile;

const std::string kPush = "\x1b[22;0t";
const std::string kPop = "\x1b[23;0t";

std::string title_sequence(const std::string& title) {
    return "\x1b]2;" + title + "\x07";
}

class ConsoleTitle : public ::testing::Test {
  protected:
    void SetUp() override {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    }
    void TearDown() override {
        platform::console_close();
        platform::console_set_title("");
        close(master);
        close(slave);
        // The next tests of this process find the memory console, as at start.
        std::string error;
        EXPECT_TRUE(platform::console_open(ConsoleProfile::memory, -1, -1, &error)) << error;
    }
    void open(ConsoleProfile profile) {
        std::string error;
        ASSERT_TRUE(platform::console_open(profile, slave, slave, &error)) << error;
    }
    // Everything the terminal has received so far.
    std::string received() {
        platform::console_flush();
        std::string got;
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 50) == 1) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    int master = -1;
    int slave = -1;
};

TEST_F(ConsoleTitle, SavedSetAndBroughtBackAroundEachUseOfTheTerminal) {
    // Set before the console opens: shown once it takes the terminal.
    platform::console_set_title("port B pty running");
    open(ConsoleProfile::ansi);
    std::string at_open = received();
    size_t push = at_open.find(kPush);
    ASSERT_NE(push, std::string::npos);
    EXPECT_NE(at_open.find(title_sequence("port B pty running"), push), std::string::npos);
    platform::console_set_title("port B pty ended");
    std::string changed = received();
    EXPECT_EQ(changed, title_sequence("port B pty ended"));  // saved once only
    // A host command gets the terminal with its own title back, and ours
    // is shown again afterwards.
    platform::console_suspend();
    EXPECT_NE(received().find(kPop), std::string::npos);
    platform::console_resume();
    std::string resumed = received();
    EXPECT_NE(resumed.find(kPush + title_sequence("port B pty ended")), std::string::npos);
    platform::console_close();
    std::string closed = received();
    EXPECT_NE(closed.find(kPop), std::string::npos);
    EXPECT_EQ(closed.find("\x1b]2;"), std::string::npos);
}

TEST_F(ConsoleTitle, AnH19TerminalGetsNoTitle) {
    platform::console_set_title("port A none");
    open(ConsoleProfile::h19);
    platform::console_set_title("port A tcp:example:23 connected");
    platform::console_close();
    std::string all = received();
    EXPECT_EQ(all.find("\x1b]"), std::string::npos);
    EXPECT_EQ(all.find(kPush), std::string::npos);
    EXPECT_EQ(all.find(kPop), std::string::npos);
}

TEST(ConsoleTitleText, ControlCharactersCannotEndOrStartASequence) {
    EXPECT_EQ(platform::detail::host_title_text("port A tcp:bbs:23 connected"),
              "\x1b]2;port A tcp:bbs:23 connected\x07");
    EXPECT_EQ(platform::detail::host_title_text("a\x07"
                                                "b\x1b]0;c\x7f\r\nd"),
              "\x1b]2;ab]0;cd\x07");
}

}  // namespace
