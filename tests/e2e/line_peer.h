// The far end of the built zemlar's line, played by a socket or a
// pseudo-terminal of the test.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/pty_session.h"
#include "tests/support/monotonic.h"

namespace e2e {

// What the far end receives until it holds `want` or ends (*ended), keeping
// zemlar's screen pumped meanwhile.
inline std::string far_end_read(Zemlar& z, int fd, const std::string& want, bool* ended = nullptr,
                                int milliseconds = 5000) {
    std::string got;
    if (ended) *ended = false;
    long long deadline = monotonic::now_ms() + milliseconds;
    while (got.find(want) == std::string::npos && monotonic::now_ms() < deadline) {
        pump(z.master, 5, &z.host_output);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5) != 1) continue;
        char buf[1024];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            if (ended) *ended = true;
            break;
        }
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// From terminal mode back to the main menu, Quit, and the end of zemlar
// with exit status 0.
inline void quit_from_terminal_mode(Zemlar& z) {
    ASSERT_TRUE(type(z.master, "\033~"));
    ASSERT_TRUE(wait_for(z.master, "Help Menu", 5000, &z.host_output)) << screen();
    ASSERT_TRUE(type(z.master, "10\r"));
    EXPECT_TRUE(wait_for(z.master, "Thank you for using ZEMLAR", 5000, &z.host_output)) << screen();
    int status = finish_zemlar(&z);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace e2e
