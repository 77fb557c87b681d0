// What ships beside the example scripts: the pretend login that LOGIN.AP
// talks to, on a pseudo-terminal as the default line runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/pty_session.h"

namespace {

// A script answers the moment a question shows: the password must not be
// echoed even then, and the terminal must echo again once the login is over.
TEST(FakeLogin, AsksGreetsAndNeverEchoesThePassword) {
    const std::string folder = e2e::temp_folder("fakelogin-");
    ASSERT_FALSE(folder.empty());
    const std::string command = std::string("sh '") + ZEMLAR_EXAMPLES_DIR +
                                "/fakelogin.sh'; if stty -a | grep -qw -- -echo; "
                                "then echo 'echo is off'; else echo 'echo is on'; fi";
    e2e::blank_screen();
    int master = -1;
    const pid_t pid =
        e2e::start_on_pty({"/bin/sh", "-c", command}, folder, e2e::cooked_settings(), &master);
    ASSERT_GT(pid, 0);
    std::string output;

    ASSERT_TRUE(e2e::wait_for(master, "login: ", 5000, &output)) << e2e::screen();
    ASSERT_TRUE(e2e::type(master, "anna\r"));
    ASSERT_TRUE(e2e::wait_for(master, "Password: ", 5000, &output)) << e2e::screen();
    ASSERT_TRUE(e2e::type(master, "s3cret\r"));
    ASSERT_TRUE(e2e::wait_for(master, "bbs> ", 5000, &output)) << e2e::screen();
    EXPECT_TRUE(e2e::screen_has("Welcome anna")) << e2e::screen();
    ASSERT_TRUE(e2e::type(master, "who\r"));
    EXPECT_TRUE(e2e::wait_for(master, "anna on line 1", 5000, &output)) << e2e::screen();
    ASSERT_TRUE(e2e::type(master, "bye\r"));
    EXPECT_TRUE(e2e::wait_for(master, "echo is on", 5000, &output)) << e2e::screen();
    EXPECT_TRUE(e2e::screen_has("Goodbye anna")) << e2e::screen();

    const int status = e2e::wait_for_exit(pid, master, 5000, &output);
    close(master);
    rmdir(folder.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(output.find("s3cret"), std::string::npos) << output;
}

}  // namespace
