// The built zemlar with a line that answers calls: a telnet caller talks to
// terminal mode, Hang Up lets it go and the line takes the next one; a line
// open to other machines is told of at start.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/e2e/line_peer.h"
#include "tests/e2e/pty_session.h"
#include "tests/support/loopback.h"
#include "tests/support/monotonic.h"
#include "tests/support/telnet_codes.h"

namespace {

using e2e::screen;

using monotonic::now_ms;
using namespace telnet_codes;

// What the line offers each caller, and what an ordinary client answers.
const std::string kOffers =
    kIac + kWill + kEcho + kIac + kWill + kSga + kIac + kWill + kBinary + kIac + kDo + kBinary;
const std::string kAgreed =
    kIac + kDo + kEcho + kIac + kDo + kSga + kIac + kDo + kBinary + kIac + kWill + kBinary;

void caller_write(int fd, const std::string& bytes) {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

void type(e2e::Zemlar& z, const std::string& keys) {
    ASSERT_TRUE(e2e::type(z.master, keys));
}

bool wait_for(e2e::Zemlar& z, const std::string& text) {
    return e2e::wait_for(z.master, text, 5000, &z.host_output);
}

TEST(LineListen, ATelnetCallerTalksToTerminalModeAndHangUpLetsItGo) {
    int port = loopback::unused_port();
    e2e::Zemlar z = e2e::new_zemlar_folder();
    e2e::start_zemlar(&z, {"--port-b", "telnet-listen:" + std::to_string(port)});
    ASSERT_TRUE(wait_for(z, "Help Menu")) << screen();
    int caller = loopback::call(port);
    ASSERT_GE(caller, 0);
    EXPECT_EQ(e2e::far_end_read(z, caller, kOffers), kOffers);
    caller_write(caller, kAgreed);
    type(z, "1\r");
    e2e::pump(z.master, 300, &z.host_output);
    caller_write(caller, "hello from the caller");
    EXPECT_TRUE(wait_for(z, "hello from the caller")) << screen();
    type(z, "typed here");
    EXPECT_NE(e2e::far_end_read(z, caller, "typed here").find("typed here"), std::string::npos);
    // Leave terminal mode, Hang Up: the caller is let go.
    type(z, "\033~");
    ASSERT_TRUE(wait_for(z, "Help Menu")) << screen();
    type(z, "9\r");
    bool ended = false;
    e2e::far_end_read(z, caller, "\x01never", &ended);
    EXPECT_TRUE(ended);
    close(caller);
    // Once DTR is back up the line answers the next caller.
    int next = loopback::call(port);
    ASSERT_GE(next, 0);
    EXPECT_EQ(e2e::far_end_read(z, next, kOffers), kOffers);
    close(next);
    type(z, "10\r");
    EXPECT_TRUE(wait_for(z, "Thank you for using ZEMLAR")) << screen();
    int status = e2e::finish_zemlar(&z);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(LineListen, ALineOpenToOtherMachinesIsToldOfOnceBeforeTheScreen) {
    struct Case {
        std::string line;
        bool told;
    };
    const Case cases[] = {
        {"tcp-listen:" + std::to_string(loopback::unused_port()), false},
        {"tcp-listen:0.0.0.0:" + std::to_string(loopback::unused_port()), true},
    };
    for (const Case& c : cases) {
        e2e::Zemlar z = e2e::new_zemlar_folder();
        e2e::start_zemlar(&z, {"--port-a", c.line});
        ASSERT_TRUE(wait_for(z, "Help Menu")) << screen();
        std::string warning =
            "zemlar: warning: port A: " + c.line + " takes callers from other machines";
        size_t at = z.host_output.find(warning);
        EXPECT_EQ(at != std::string::npos, c.told) << z.host_output;
        if (c.told) {
            EXPECT_EQ(z.host_output.find(warning, at + 1), std::string::npos);
            size_t screen_at = z.host_output.find("Help Menu");
            ASSERT_NE(screen_at, std::string::npos);
            EXPECT_LT(at, screen_at);
            EXPECT_NE(z.host_output.find("without a login", at), std::string::npos);
        }
        type(z, "10\r");
        EXPECT_TRUE(wait_for(z, "Thank you for using ZEMLAR")) << screen();
        e2e::finish_zemlar(&z);
    }
}

}  // namespace
