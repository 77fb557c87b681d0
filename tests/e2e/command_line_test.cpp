// zemlar's command line as users of other serial tools type it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.h"

namespace {

// Runs each set of options in a folder and on a pseudo-terminal of its own, and expects exit
// status 2 with the usage line among what zemlar wrote.
TEST(CommandLine, BadOptionsEndWithTheUsageLine) {
    // The two -b rows fail for different reasons: one gives a number but no device, the other a
    // device but a word in the number's place.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"-x", "/dev/null"}, {"-b", "115200"}, {"-b", "fast", "/dev/ttyUSB0"}};
    for (const auto& options : cases) {
        e2e::blank_screen();
        std::string folder = e2e::temp_folder("zemlar-cli-");
        std::vector<std::string> args = {e2e::zemlar_binary()};
        args.insert(args.end(), options.begin(), options.end());
        int master = -1;
        pid_t pid = e2e::start_on_pty(args, folder, e2e::cooked_settings(), &master);
        std::string record;
        int status = e2e::wait_for_exit(pid, master, 10000, &record);
        ASSERT_TRUE(WIFEXITED(status)) << options[0];
        EXPECT_EQ(WEXITSTATUS(status), 2) << options[0];
        EXPECT_NE(record.find("zemlar: "), std::string::npos) << record;
        EXPECT_NE(record.find("Usage: zemlar [OPTION]..."), std::string::npos) << record;
        // No batch file may be left behind, so bad options have to be refused before ZEMLAR.BAT is
        // created.
        EXPECT_FALSE(std::filesystem::exists(folder + "/ZEMLAR.BAT")) << options[0];
        close(master);
        std::filesystem::remove_all(folder);
    }
}

// The device's other end: what zemlar sent it, read for up to the time given.
std::string read_peer(int peer, const std::string& wanted, int milliseconds) {
    std::string got;
    // The peer is non-blocking, so a read with nothing to give fails at once and costs a 10 ms
    // sleep; 3000 ms allows at most 300 reads. The search covers all bytes so far, so text split
    // between reads is still found. On timeout the caller gets what came.
    for (int waited = 0; waited < milliseconds && got.find(wanted) == got.npos; waited += 10) {
        char buffer[256];
        ssize_t n = read(peer, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, static_cast<size_t>(n));
        else
            usleep(10000);
    }
    return got;
}

TEST(CommandLine, ADeviceAsTheFirstArgumentIsPortB) {
    // A pseudo-terminal pair stands in for a serial adapter.
    int peer = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(peer, 0);
    // The other side of the pair can be opened by name only after grantpt and unlockpt.
    ASSERT_EQ(grantpt(peer), 0);
    ASSERT_EQ(unlockpt(peer), 0);
    std::string device = ptsname(peer);
    e2e::blank_screen();
    std::string folder = e2e::temp_folder("zemlar-cli-");
    int master = -1;
    pid_t pid = e2e::start_on_pty({e2e::zemlar_binary(), "--console", "h19", device}, folder,
                                  e2e::cooked_settings(), &master);
    std::string record;
    ASSERT_TRUE(e2e::wait_for(master, "Help Menu", 5000, &record)) << record;
    ASSERT_TRUE(e2e::type(master, "1\r"));
    e2e::pump(master, 300, &record);
    ASSERT_TRUE(e2e::type(master, "ATI\r"));
    EXPECT_NE(read_peer(peer, "ATI", 3000).find("ATI"), std::string::npos);
    std::string reply = "hello from the device\r\n";
    ASSERT_EQ(write(peer, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    EXPECT_TRUE(e2e::wait_for(master, "hello from the device", 5000, &record)) << e2e::screen();
    // F10 as the H19 sends it, then Quit.
    ASSERT_TRUE(e2e::type(master, "\x1b~"));
    // The menu must be back before 10 is typed, or the keys could still go to the device.
    ASSERT_TRUE(e2e::wait_for(master, "Help Menu", 5000, &record));
    ASSERT_TRUE(e2e::type(master, "10\r"));
    int status = e2e::wait_for_exit(pid, master, 10000, &record);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(master);
    // Closed only after zemlar has ended, because closing this side hangs up the device.
    close(peer);
    std::filesystem::remove_all(folder);
}

}  // namespace
