// Slave mode through the built zemlar, with a caller on the line as users
// have one: a program on the pseudo-terminal that types commands and runs
// lrzsz's rx and sx for SEND and RECEIVE.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/files.h"
#include "tests/e2e/pty_session.h"
#include "tests/support/lrzsz.h"

namespace {

using e2e::have_lrzsz;
using e2e::padded;
using e2e::random_bytes;
using e2e::read_file;
using e2e::write_file;

using e2e::screen;

struct SlaveSession {
    pid_t pid = -1;
    int master = -1;
    std::string drive;   // zemlar's A:
    std::string remote;  // the caller's folder
};

// zemlar with the caller's script on port B's pseudo-terminal; the script
// waits for a file GO in its folder before it types.
SlaveSession start(const std::string& script) {
    SlaveSession s;
    e2e::blank_screen();
    s.drive = e2e::temp_folder("zemlar-slave-a-");
    s.remote = e2e::temp_folder("zemlar-slave-r-");
    write_file(s.remote + "/caller.sh", "stty raw -echo -ixon\ncd " + s.remote +
                                            "\nwhile [ ! -e GO ]; do sleep 0.1; done\n" + script);
    termios settings{};
    cfmakeraw(&settings);
    s.pid = e2e::start_on_pty({e2e::zemlar_binary(), "--console", "h19", "--port-b",
                               "exec:sh " + s.remote + "/caller.sh"},
                              s.drive, settings, &s.master);
    return s;
}

void stop(SlaveSession& s) {
    if (s.pid > 0) {
        kill(s.pid, SIGTERM);
        e2e::wait_for_exit(s.pid, s.master, 10000);
    }
    if (s.master >= 0) close(s.master);
    std::error_code ignored;
    std::filesystem::remove_all(s.drive, ignored);
    std::filesystem::remove_all(s.remote, ignored);
}

// lrzsz on the caller's side of the line, behind socat's socket pair
// (tests/support/lrzsz.h): on the pseudo-terminal a busy machine lost a block
// or an answer as rx and sx emptied their input, and the caller's copy came
// out empty. Their messages go nowhere, as the caller's script wants.
std::string lrzsz_line(const std::string& command) {
    return lrzsz::behind_socket_pair(command, lrzsz::Messages::nowhere) + "\n";
}

// Files of the sizes around the block edges, and one of 100 KiB: each sent
// to the caller's rx -c by SEND and back from its sx by RECEIVE, with zemlar
// on the pseudo-terminal of the caller's script.
TEST(SlaveSession, SendAndReceiveWithLrzszOnThePseudoTerminal) {
    if (!have_lrzsz()) GTEST_SKIP() << "lrzsz's sx and rx are not installed";
    if (!lrzsz::have_socat()) GTEST_SKIP() << "socat is not installed";
    const size_t sizes[] = {0, 1, 128, 129, 100 << 10};
    std::string script;
    for (size_t size : sizes) {
        std::string name = "F" + std::to_string(size);
        // Lower case, so that no echoed letter is the C a sender waits for.
        // rx may lose its last ACK: one more ACK after it does no harm to a
        // listening slave mode.
        script += "printf 'send " + name + "\\r'\n" + lrzsz_line("rx -q -c -t 50 GOT" + name) +
                  "printf '\\006'\nsleep 1\n";
        script +=
            "printf 'receive r" + name + "\\r'\n" + lrzsz_line("sx -q -t 50 " + name) + "sleep 1\n";
    }
    script += "printf 'done\\r'\ntouch FINISHED\nsleep 60\n";
    SlaveSession s = start(script);
    std::vector<std::string> files;
    for (size_t size : sizes) {
        std::string data = random_bytes(size, static_cast<uint32_t>(size + 11));
        files.push_back(data);
        std::string name = "F" + std::to_string(size);
        write_file(s.drive + "/" + name, data);
        write_file(s.remote + "/" + name, data);
    }
    ASSERT_TRUE(e2e::wait_for(s.master, "Help Menu")) << screen();
    ASSERT_TRUE(e2e::type(s.master, "6\r"));
    ASSERT_TRUE(e2e::wait_for(s.master, ">")) << screen();
    write_file(s.remote + "/GO", "");
    bool finished = false;
    for (int i = 0; i < 1200 && !finished; ++i) {
        e2e::pump(s.master, 100);
        finished = std::filesystem::exists(s.remote + "/FINISHED");
    }
    EXPECT_TRUE(finished) << screen();
    // DONE took slave mode back to the main menu.
    EXPECT_TRUE(e2e::wait_for(s.master, "Help Menu", 10000)) << screen();
    for (size_t i = 0; i < std::size(sizes); ++i) {
        std::string name = "F" + std::to_string(sizes[i]);
        EXPECT_EQ(read_file(s.remote + "/GOT" + name), padded(files[i])) << "SEND " << name;
        EXPECT_EQ(read_file(s.drive + "/R" + name), padded(files[i])) << "RECEIVE " << name;
    }
    stop(s);
}

}  // namespace
