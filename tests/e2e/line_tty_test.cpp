// The built zemlar on a serial device (a pseudo-terminal pair standing for
// the cable): a fixed host rate and framing hold whatever the program sets,
// the lock file is named as other serial tools name it, and bytes cross.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/e2e/line_peer.h"
#include "tests/e2e/pty_session.h"
#include "tests/support/monotonic.h"

namespace {

using e2e::screen;
using monotonic::now_ms;

bool wait_for(e2e::Zemlar& z, const std::string& text) {
    return e2e::wait_for(z.master, text, 5000, &z.host_output);
}

TEST(LineTty, AFixedRateHoldsTheDeviceAndTheLockIsNamedAsOtherToolsNameIt) {
    int cable = -1, device_fd = -1;
    char device[128];
    ASSERT_EQ(openpty(&cable, &device_fd, device, nullptr, nullptr), 0);
    std::string name = device;
    ASSERT_EQ(name.compare(0, 9, "/dev/pts/"), 0) << name;
    e2e::Zemlar z = e2e::new_zemlar_folder();
    e2e::start_zemlar(&z, {"--port-b", "tty:" + name + ",115200,8N2"});
    ASSERT_TRUE(wait_for(z, "Help Menu")) << screen();
    // The program has programmed its port (9600 8N1 in the DEFAULT setup).
    termios t{};
    ASSERT_EQ(tcgetattr(cable, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    // Where zemlar may write a lock file, it is LCK..pts_N with its pid.
    const std::string lock = "/var/lock/LCK..pts_" + name.substr(9);
    if (access("/var/lock", W_OK) == 0) {
        std::ifstream in(lock);
        long pid = 0;
        in >> pid;
        EXPECT_EQ(pid, z.pid) << lock;
    }
    ASSERT_TRUE(e2e::type(z.master, "1\r"));
    e2e::pump(z.master, 300, &z.host_output);
    ASSERT_EQ(write(cable, "over the cable", 14), 14);
    EXPECT_TRUE(wait_for(z, "over the cable")) << screen();
    e2e::quit_from_terminal_mode(z);
    EXPECT_NE(access(lock.c_str(), F_OK), 0);  // removed at exit
    close(device_fd);
    close(cable);
}

}  // namespace
