// The built zemlar on a tcp line whose far end hangs up: main-menu Hang Up
// (DTR down 1.5 s, then up) makes the call again, and terminal mode talks
// over the new connection.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/line_peer.h"
#include "tests/e2e/pty_session.h"
#include "tests/support/loopback.h"
#include "tests/support/monotonic.h"

namespace {

using e2e::screen;
using monotonic::now_ms;

bool wait_for(e2e::Zemlar& z, const std::string& text) {
    return e2e::wait_for(z.master, text, 5000, &z.host_output);
}

// The next call at the listener, keeping zemlar's screen pumped, or -1.
int take_call(e2e::Zemlar& z, int listener, int milliseconds) {
    long long deadline = now_ms() + milliseconds;
    while (now_ms() < deadline) {
        e2e::pump(z.master, 5, &z.host_output);
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 5) == 1) return accept(listener, nullptr, nullptr);
    }
    return -1;
}

TEST(LineReconnect, HangUpAfterTheRemoteClosedCallsAgain) {
    int port = 0;
    int listener = loopback::listen_on_free_port(&port, 4);
    ASSERT_GE(listener, 0);
    e2e::Zemlar z = e2e::new_zemlar_folder();
    e2e::start_zemlar(&z, {"--port-b", "tcp:127.0.0.1:" + std::to_string(port)});
    int far_end = take_call(z, listener, 5000);
    ASSERT_GE(far_end, 0);
    ASSERT_TRUE(wait_for(z, "Help Menu")) << screen();
    close(far_end);
    // Nobody calls again by itself.
    EXPECT_LT(take_call(z, listener, 500), 0);
    ASSERT_TRUE(e2e::type(z.master, "9\r"));
    far_end = take_call(z, listener, 5000);
    ASSERT_GE(far_end, 0);
    ASSERT_TRUE(wait_for(z, "Help Menu")) << screen();
    ASSERT_TRUE(e2e::type(z.master, "1\r"));
    e2e::pump(z.master, 300, &z.host_output);
    const std::string hello = "hello again";
    ASSERT_EQ(write(far_end, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
    EXPECT_TRUE(wait_for(z, hello)) << screen();
    ASSERT_TRUE(e2e::type(z.master, "typed"));
    EXPECT_NE(e2e::far_end_read(z, far_end, "typed").find("typed"), std::string::npos);
    e2e::quit_from_terminal_mode(z);
    close(far_end);
    close(listener);
}

// In the ansi profile the host terminal's title follows the line; the
// title found is brought back at the end, and nothing of it is drawn.
TEST(LineTitle, TheTitleShowsTheLineAndIsGivenBackAtExit) {
    int port = 0;
    int listener = loopback::listen_on_free_port(&port, 4);
    ASSERT_GE(listener, 0);
    const std::string line = "port B tcp:127.0.0.1:" + std::to_string(port);
    e2e::Zemlar z = e2e::new_zemlar_folder();
    e2e::start_zemlar(&z, {"--port-b", "tcp:127.0.0.1:" + std::to_string(port)}, "ansi");
    int far_end = take_call(z, listener, 5000);
    ASSERT_GE(far_end, 0);
    ASSERT_TRUE(wait_for(z, "Help Menu")) << screen();
    const std::string connected = "\x1b]2;" + line + " connected\x07";
    EXPECT_NE(z.host_output.find("\x1b[22;0t"), std::string::npos);
    EXPECT_NE(z.host_output.find(connected), std::string::npos);
    close(far_end);
    const std::string closed = "\x1b]2;" + line + " closed by the remote\x07";
    long long deadline = now_ms() + 5000;
    while (z.host_output.find(closed) == std::string::npos && now_ms() < deadline)
        e2e::pump(z.master, 20, &z.host_output);
    EXPECT_NE(z.host_output.find(closed), std::string::npos);
    // Nothing is drawn: the words come only inside the title sequence.
    auto count = [&z](const std::string& text) {
        int n = 0;
        for (size_t at = z.host_output.find(text); at != std::string::npos;
             at = z.host_output.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("closed by the remote"), count(closed));
    ASSERT_TRUE(e2e::type(z.master, "10\r"));
    EXPECT_TRUE(wait_for(z, "Thank you for using ZEMLAR")) << screen();
    e2e::finish_zemlar(&z);
    size_t pop = z.host_output.rfind("\x1b[23;0t");
    ASSERT_NE(pop, std::string::npos);
    EXPECT_GT(pop, z.host_output.rfind("\x1b]2;"));
    close(listener);
}

}  // namespace
