// A line named on the command line that cannot be opened ends zemlar with
// the reason before the screen is taken, as other serial tools do.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.h"
#include "tests/support/loopback.h"

namespace {

TEST(LineErrors, ANamedLineThatCannotBeOpenedEndsZemlarBeforeTheScreen) {
    std::string line = "tcp:127.0.0.1:" + std::to_string(loopback::unused_port());
    int taken = 0;
    int holder = loopback::listen_on_free_port(&taken);
    ASSERT_GE(holder, 0);
    std::string in_use = "telnet-listen:" + std::to_string(taken);
    // A device that another tool holds by flock, as picocom and tio do.
    int pty_master = -1, pty_slave = -1;
    char device[128];
    ASSERT_EQ(openpty(&pty_master, &pty_slave, device, nullptr, nullptr), 0);
    ASSERT_EQ(flock(pty_slave, LOCK_EX | LOCK_NB), 0);
    std::string held = std::string("tty:") + device;
    // A line that cannot be opened is status 3, a line option that is
    // wrong as it stands a bad option (2).
    struct Case {
        std::string option, value, says;
        int status;
    };
    const Case cases[] = {
        {"--port-b", line, "port B: " + line + ": cannot connect", 3},
        {"--port-a", "tty:/dev/null", "port A: tty:/dev/null: ", 3},
        {"--port-a", "tcp:127.0.0.1:99999", "tcp:127.0.0.1:99999: the port must be 1-65535", 2},
        {"--port-a", in_use, "port A: " + in_use + ": cannot listen on 127.0.0.1:", 3},
        {"--port-b", "tcp-listen:0", "tcp-listen:0: the port must be 1-65535", 2},
        // The holder named: this test, as /proc/locks and /proc tell it.
        {"--port-b", held, "port B: " + held + ": locked by pid " + std::to_string(getpid()), 3},
    };
    for (const Case& c : cases) {
        e2e::blank_screen();
        std::string folder = e2e::temp_folder("zemlar-lines-");
        termios settings{};
        cfmakeraw(&settings);
        int master = -1;
        pid_t pid =
            e2e::start_on_pty({e2e::zemlar_binary(), c.option, c.value}, folder, settings, &master);
        std::string record;
        int status = e2e::wait_for_exit(pid, master, 20000, &record);
        ASSERT_TRUE(WIFEXITED(status)) << c.value;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.value;
        EXPECT_NE(record.find("zemlar: " + c.says), std::string::npos) << record;
        EXPECT_EQ(record.find("Help Menu"), std::string::npos) << c.value;
        EXPECT_FALSE(std::filesystem::exists(folder + "/ZEMLAR.BAT")) << c.value;
        close(master);
        std::filesystem::remove_all(folder);
    }
    close(holder);
    close(pty_slave);
    close(pty_master);
}

// A phone book that cannot be used ends zemlar the same way, by the same
// status, and at once: a FIFO or /dev/zero is not read at all.
TEST(LineErrors, APhoneBookThatCannotBeUsedEndsZemlarAsABadLineDoes) {
    std::string folder = e2e::temp_folder("zemlar-book-");
    ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0600), 0);
    std::ofstream(folder + "/long") << "5551234 " << std::string(300, 'h') << "\n";
    std::ofstream(folder + "/large") << std::string(2 << 20, '#');
    struct Case {
        std::vector<std::string> options;
        std::string says;
    };
    const Case cases[] = {
        {{"--port-a", "tty:/dev/null"}, "port A: tty:/dev/null: "},
        {{"--phonebook", "/dev/zero"}, "--phonebook /dev/zero: not a regular file"},
        {{"--phonebook", "fifo"}, "--phonebook fifo: not a regular file but a FIFO"},
        {{"--phonebook", "long"}, "--phonebook long: line 1 has 308 characters"},
        {{"--phonebook", "large"}, "--phonebook large: larger than 1 MiB"},
        {{"--phonebook", "missing", "--port-b", "modem"}, "--phonebook missing: No such file"},
    };
    int bad_line_status = -1;
    for (const Case& c : cases) {
        e2e::blank_screen();
        termios settings{};
        cfmakeraw(&settings);
        int master = -1;
        std::vector<std::string> argv{e2e::zemlar_binary()};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        pid_t pid = e2e::start_on_pty(argv, folder, settings, &master);
        std::string record;
        int status = e2e::wait_for_exit(pid, master, 20000, &record);
        close(master);
        ASSERT_TRUE(WIFEXITED(status)) << c.says;
        // The first case is a line that cannot be opened: the rest end as it does.
        if (bad_line_status < 0) bad_line_status = WEXITSTATUS(status);
        EXPECT_NE(WEXITSTATUS(status), 0) << c.says;
        EXPECT_EQ(WEXITSTATUS(status), bad_line_status) << c.says;
        EXPECT_NE(record.find("zemlar: " + c.says), std::string::npos) << record;
        EXPECT_EQ(record.find("Help Menu"), std::string::npos) << c.says;
        EXPECT_FALSE(std::filesystem::exists(folder + "/ZEMLAR.BAT")) << c.says;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
