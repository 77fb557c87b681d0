// The built zemlar on a serial device (a pseudo-terminal pair standing for
// the cable, or a socat pty pair as a USB adapter presents itself): a fixed
// host rate and framing hold whatever the program sets, a bare device runs
// at 115200, the lock file is named as other serial tools name it, a device
// that another program holds names it, and a device that goes away and
// comes back is opened again by itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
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

// A program's path on PATH, or "" when it is not installed.
std::string installed(const std::string& name) {
    std::istringstream path(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(path, folder, ':'))
        if (access((folder + "/" + name).c_str(), X_OK) == 0) return folder + "/" + name;
    return "";
}

// Pumps zemlar's screen until its host output holds `text` at or after `from`.
bool host_output_shows(e2e::Zemlar& z, const std::string& text, size_t from = 0,
                       int milliseconds = 5000) {
    long long deadline = now_ms() + milliseconds;
    while (z.host_output.find(text, from) == std::string::npos && now_ms() < deadline)
        e2e::pump(z.master, 20, &z.host_output);
    return z.host_output.find(text, from) != std::string::npos;
}

// A socat pty pair, as a USB adapter presents itself: `device` is the
// link zemlar opens, `far` the other end's. Ended with the test, however
// the test ends.
struct SocatPair;
void socat_stop(SocatPair* pair);
struct SocatPair {
    std::string device, far;
    pid_t pid = -1;
    ~SocatPair() { socat_stop(this); }
};

bool socat_start(SocatPair* pair) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::string a = "pty,link=" + pair->device + ",raw,echo=0";
        std::string b = "pty,link=" + pair->far + ",raw,echo=0";
        std::string socat = installed("socat");
        execl(socat.c_str(), "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    pair->pid = pid;
    long long deadline = now_ms() + 5000;
    while (now_ms() < deadline) {
        if (access(pair->device.c_str(), F_OK) == 0 && access(pair->far.c_str(), F_OK) == 0)
            return true;
        usleep(2000);
    }
    return false;
}

// socat ends as a pulled adapter goes: its pty pair and links with it.
void socat_stop(SocatPair* pair) {
    if (pair->pid < 0) return;
    kill(pair->pid, SIGTERM);
    waitpid(pair->pid, nullptr, 0);
    pair->pid = -1;
    std::filesystem::remove(pair->device);
    std::filesystem::remove(pair->far);
}

int open_far_end(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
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

// A bare DEVICE without -b runs at 115200 8N1, whatever the DEFAULT setup
// programs (300 bit/s); with --setup it follows the chip, at the setup's rate.
TEST(LineTty, ABareDeviceRunsAt115200AndWithASetupAtTheSetupsRate) {
    struct Case {
        std::vector<std::string> options;
        speed_t speed;
    };
    const Case cases[] = {
        {{}, B115200},
        {{"--setup", "DEFAULT"}, B300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "bare" : c.options[1]);
        int cable = -1, device_fd = -1;
        char device[128];
        ASSERT_EQ(openpty(&cable, &device_fd, device, nullptr, nullptr), 0);
        e2e::Zemlar z = e2e::new_zemlar_folder();
        e2e::blank_screen();
        z.original = e2e::cooked_settings();
        std::vector<std::string> args{e2e::zemlar_binary(), "--console", "h19"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(device);
        z.pid = e2e::start_on_pty(args, z.folder, z.original, &z.master);
        ASSERT_TRUE(wait_for(z, "Help Menu")) << e2e::screen();
        // The program has programmed its port by now.
        termios t{};
        ASSERT_EQ(tcgetattr(cable, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
        ASSERT_TRUE(e2e::type(z.master, "1\r"));
        e2e::quit_from_terminal_mode(z);
        close(device_fd);
        close(cable);
    }
}

// A device that picocom has open is refused, and the message says so.
TEST(LineTty, ADeviceHeldByPicocomNamesIt) {
    std::string picocom = installed("picocom");
    if (picocom.empty()) GTEST_SKIP() << "picocom is not installed";
    int cable = -1, device_fd = -1;
    char device[128];
    ASSERT_EQ(openpty(&cable, &device_fd, device, nullptr, nullptr), 0);
    std::string folder = e2e::temp_folder("zemlar-picocom-");
    int picocom_master = -1;
    pid_t holder =
        e2e::start_on_pty({picocom, "-q", device}, folder, e2e::cooked_settings(), &picocom_master);
    // Held once its lock is on the device (our own flock is then refused).
    long long deadline = now_ms() + 10000;
    bool held = false;
    while (!held && now_ms() < deadline) {
        e2e::pump(picocom_master, 10);
        held = flock(device_fd, LOCK_EX | LOCK_NB) != 0;
        if (!held) flock(device_fd, LOCK_UN);
    }
    ASSERT_TRUE(held) << "picocom did not take " << device;
    termios settings{};
    cfmakeraw(&settings);
    int master = -1;
    pid_t pid = e2e::start_on_pty({e2e::zemlar_binary(), "--port-b", std::string("tty:") + device},
                                  folder, settings, &master);
    std::string record;
    int status = e2e::wait_for_exit(pid, master, 20000, &record);
    ASSERT_TRUE(WIFEXITED(status)) << record;
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(record.find(std::string("zemlar: port B: tty:") + device + ": locked by pid " +
                          std::to_string(holder) + " (picocom)"),
              std::string::npos)
        << record;
    close(master);
    kill(holder, SIGTERM);
    e2e::wait_for_exit(holder, picocom_master, 5000);
    close(picocom_master);
    close(device_fd);
    close(cable);
    std::filesystem::remove_all(folder);
}

// A socat pty pair behind a link name is ended, as an adapter pulled out,
// and started again: the title says the device is gone, then open, and
// terminal mode talks over the new pair without a key pressed.
TEST(LineTty, ADeviceThatGoesAndComesBackIsOpenedAgainByItself) {
    if (installed("socat").empty()) GTEST_SKIP() << "socat is not installed";
    e2e::Zemlar z = e2e::new_zemlar_folder();
    // Named after the folder: its lock file (LCK..NAME, as the other tools
    // name a device outside /dev) is this test's alone.
    std::string name = "tty" + z.folder.substr(z.folder.rfind('-') + 1);
    SocatPair pair{z.folder + "/" + name, z.folder + "/far"};
    ASSERT_TRUE(socat_start(&pair));
    e2e::start_zemlar(&z, {"--port-b", "tty:" + pair.device}, "ansi");
    ASSERT_TRUE(wait_for(z, "Help Menu")) << e2e::screen();
    ASSERT_TRUE(e2e::type(z.master, "1\r"));
    e2e::pump(z.master, 300, &z.host_output);
    int far = open_far_end(pair.far);
    ASSERT_GE(far, 0);
    ASSERT_EQ(write(far, "first cable", 11), 11);
    EXPECT_TRUE(wait_for(z, "first cable")) << e2e::screen();
    close(far);

    const std::string title = "\x1b]2;port B tty:" + pair.device;
    size_t before = z.host_output.size();
    socat_stop(&pair);
    ASSERT_TRUE(host_output_shows(z, title + " device gone\x07", before)) << z.host_output;
    size_t gone_at = z.host_output.rfind(" device gone\x07");
    // Where zemlar may keep a lock file, it keeps it while the device is away.
    const std::string lock = "/var/lock/LCK.." + name;
    bool locking = access("/var/lock", W_OK) == 0;
    if (locking) {
        std::ifstream in(lock);
        long pid = 0;
        in >> pid;
        EXPECT_EQ(pid, z.pid) << lock;
    }
    ASSERT_TRUE(socat_start(&pair));
    // Within a second of its coming back (five, for a busy machine).
    EXPECT_TRUE(host_output_shows(z, title + " open\x07", gone_at)) << z.host_output;
    far = open_far_end(pair.far);
    ASSERT_GE(far, 0);
    const std::string hello = "over the new cable";
    ASSERT_EQ(write(far, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
    EXPECT_TRUE(wait_for(z, hello)) << e2e::screen();
    ASSERT_TRUE(e2e::type(z.master, "typed"));
    EXPECT_NE(e2e::far_end_read(z, far, "typed").find("typed"), std::string::npos);
    e2e::quit_from_terminal_mode(z);
    if (locking) {
        EXPECT_NE(access(lock.c_str(), F_OK), 0);  // removed at exit
    }
    close(far);
    socat_stop(&pair);
}

}  // namespace
