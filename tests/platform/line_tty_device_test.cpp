// A serial device as users plug it, through pseudo-terminal pairs standing
// for the cable: its modem inputs asked once, or waited for, or asked ten
// times a second; what the chip sends written in one go; a device that goes
// and comes back at its path; and who holds a device another program has.
// The host's modem calls are replaced where a device with modem lines is
// played (a pseudo-terminal has none).
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/chip2661.h"
#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/idle.h"
#include "platform/lines.h"
#include "tests/support/monotonic.h"

namespace {

using namespace platform;
using monotonic::now_ms;

constexpr uint16_t kA = 0xE8;

// ---- The modem calls of a device, played by the test ----

std::atomic<int> device_bits{0};  // what the device's modem inputs are
std::atomic<int> gets{0};
std::atomic<int> waits{0};
std::atomic<bool> can_wait{true};

int counted_host_get(int fd, int* bits) {
    ++gets;
    return ioctl(fd, TIOCMGET, bits);
}
int counted_host_wait(int fd, int bits) {
    ++waits;
    return ioctl(fd, TIOCMIWAIT, bits);
}
constexpr detail::TtyModemCalls kCountedHost{counted_host_get, counted_host_wait};

int played_get(int, int* bits) {
    ++gets;
    *bits = device_bits.load();
    return 0;
}
// Returns at the next change, or with EINTR when a signal comes, as the
// host's TIOCMIWAIT does.
int played_wait(int, int) {
    ++waits;
    if (!can_wait) {
        errno = EINVAL;
        return -1;
    }
    int seen = device_bits.load();
    while (device_bits.load() == seen) {
        timespec moment{0, 1'000'000};
        if (nanosleep(&moment, nullptr) != 0) return -1;
    }
    return 0;
}
constexpr detail::TtyModemCalls kPlayed{played_get, played_wait};

// The carrier as the chip's status register shows it.
bool carrier() {
    return (port_in(kA + 1) & kStat2661Dcd) != 0;
}

// Service points until `done` holds, within a real-time bound.
template <typename Done>
bool serve_until(Done done, int milliseconds = 5000) {
    bool enabled = interrupts_enabled();
    interrupts_enable(true);
    long long deadline = now_ms() + milliseconds;
    bool ok = false;
    while (!(ok = done()) && now_ms() < deadline) {
        for (int i = 0; i < 200; ++i) service_point();
        usleep(500);
    }
    interrupts_enable(enabled);
    return ok;
}

// The machine as an idle program leaves it, for `hundredths` of the virtual
// clock: a few passes of service points, then a sleep as long as the
// machine allows. The idle sleeps it took.
uint64_t idle_for(uint32_t hundredths) {
    uint64_t slept = idle_sleeps();
    uint32_t start = clock_hundredths();
    interrupts_enable(true);
    while (clock_hundredths() - start < hundredths) {
        for (int i = 0; i < 200; ++i) service_point();
        idle_quiet_until(kQuietAnyTime);
        idle_wait();
    }
    interrupts_enable(false);
    return idle_sleeps() - slept;
}

// The threads of this process that wait for modem changes.
int modem_threads() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "modem") ++n;
    }
    return n;
}

class TtyDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/zemlar-device-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        folder = dir;
        lines_set_lock_dir(folder);
        link = folder + "/ttyUSB0";
        new_cable();
        lines_reset_configuration();
        machine_reset();
        gets = 0;
        waits = 0;
        device_bits = 0;
        can_wait = true;
    }
    void TearDown() override {
        interrupts_enable(false);
        lines_close_all();
        machine_reset();
        detail::tty_set_modem_calls(nullptr);
        clock_use_real();
        pull_cable();
        std::filesystem::remove_all(folder);
        lines_set_lock_dir("/var/lock");
    }
    // A new pseudo-terminal pair behind the link, as a device plugged in.
    void new_cable() {
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        device = name;
        std::filesystem::remove(link + ".new");
        std::filesystem::create_symlink(device, link + ".new");
        std::filesystem::rename(link + ".new", link);
    }
    // Both ends closed and the link gone, as a device pulled out (its node
    // and by-id link go with it): the line's descriptor hangs up.
    void pull_cable() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        master = slave = -1;
        std::filesystem::remove(link);
    }
    void open_line() {
        std::string error;
        ASSERT_TRUE(line_open(LinePort::a, "tty:" + link, &error)) << error;
        program(0x4E, 0x7D);
        interrupts_enable(true);
        interrupts_enable(false);
    }
    static void program(uint8_t mr1, uint8_t mr2) {
        port_out(kA + 3, 0x22);
        port_in(kA + 3);
        port_out(kA + 2, mr1);
        port_out(kA + 2, mr2);
        port_out(kA + 3, 0x27);
    }
    const detail::HostLine* line() const { return detail::host_line(LinePort::a); }
    std::string lock_file() const { return folder + "/LCK..ttyUSB0"; }
    std::string folder, link, device;
    int master = -1;
    int slave = -1;
};

// ---- Modem inputs ----

TEST_F(TtyDevice, APseudoTerminalIsAskedForModemLinesOnceAndSleepsLong) {
    detail::tty_set_modem_calls(&kCountedHost);
    clock_use_virtual(12 * 360000, DosDate{2024, 3, 1, 5});
    open_line();
    EXPECT_EQ(gets, 1);  // ENOTTY: they are fixed from now on
    EXPECT_EQ(line()->tty.modem, detail::TtyModem::fixed);
    // Traffic both ways and a long idle stretch ask nothing more.
    ASSERT_EQ(write(master, "ping", 4), 4);
    std::string got;
    EXPECT_TRUE(serve_until([&] {
        if (board_chip(0).status & kStat2661RxRdy) got.push_back(static_cast<char>(port_in(kA)));
        return got == "ping";
    }));
    for (char c : std::string("pong")) port_out(kA, static_cast<uint8_t>(c));
    uint64_t sleeps = idle_for(500);
    char buf[8] = {};
    EXPECT_EQ(read(master, buf, sizeof buf), 4);
    EXPECT_EQ(gets, 1);
    EXPECT_EQ(waits, 0);
    // Five seconds in a handful of sleeps, not one a hundredth.
    EXPECT_LE(sleeps, 10u);
    // A three-wire cable: carrier and DSR on.
    EXPECT_EQ(port_in(kA + 1) & (kStat2661Dcd | kStat2661Dsr), kStat2661Dcd | kStat2661Dsr);
}

TEST_F(TtyDevice, ModemChangesAreWaitedForWithoutATimer) {
    detail::tty_set_modem_calls(&kPlayed);
    open_line();
    ASSERT_EQ(line()->tty.modem, detail::TtyModem::waited);
    EXPECT_EQ(modem_threads(), 1);
    EXPECT_FALSE(carrier());
    // Read once more a little after the start; then nothing is timed while
    // nothing changes.
    EXPECT_TRUE(serve_until([this] { return line()->tty.next_look == UINT64_MAX; }));
    EXPECT_EQ(detail::tty_idle_limit(line(), clock_monotonic_hundredths()), kLongestIdleSleep);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        device_bits = TIOCM_CAR | TIOCM_DSR;
        EXPECT_TRUE(serve_until([] { return carrier(); }));
        EXPECT_NE(port_in(kA + 1) & kStat2661Dsr, 0);
        device_bits = 0;
        EXPECT_TRUE(serve_until([] { return !carrier(); }));
    }
    // Asked at open and after it, and once or twice a change, not by the
    // hundredth.
    EXPECT_LE(gets, 2 + 6 * 2);
    // Closing the line ends its thread.
    line_close(LinePort::a);
    EXPECT_EQ(modem_threads(), 0);
}

TEST_F(TtyDevice, ADeviceThatCannotWaitIsAskedTenTimesASecond) {
    detail::tty_set_modem_calls(&kPlayed);
    can_wait = false;
    clock_use_virtual(12 * 360000, DosDate{2024, 3, 1, 5});
    open_line();
    // The thread finds it cannot wait, and says so.
    ASSERT_TRUE(serve_until([this] { return line()->tty.modem == detail::TtyModem::polled; }));
    int before = gets;
    uint64_t sleeps = idle_for(300);
    EXPECT_GE(gets - before, 28);
    EXPECT_LE(gets - before, 31);
    EXPECT_LE(sleeps, 31u);
    // A change is seen within a tenth of a second.
    device_bits = TIOCM_CAR;
    uint32_t changed_at = clock_hundredths();
    while (!carrier() && clock_hundredths() - changed_at <= 20) idle_for(1);
    EXPECT_TRUE(carrier());
    EXPECT_LE(clock_hundredths() - changed_at, 11u);
}

// ---- Output ----

// A block the program sends in one go reaches the device in one write, once
// the program has stopped adding to it; so does a reply of one byte.
TEST_F(TtyDevice, WhatTheChipSendsInOneGoReachesTheDeviceInOneWrite) {
    clock_use_virtual(12 * 360000, DosDate{2024, 3, 1, 5});
    open_line();
    std::string block;
    for (int i = 0; i < 133; ++i) block.push_back(static_cast<char>(i * 7));
    interrupts_enable(true);
    pollfd p{master, POLLIN, 0};
    for (const std::string& sent : {block, std::string("\x06")}) {
        SCOPED_TRACE(sent.size());
        for (char c : sent) port_out(kA, static_cast<uint8_t>(c));
        // Gathered while the program adds to it, not a write a byte...
        EXPECT_EQ(poll(&p, 1, 0), 0);
        // ...and written whole once the line's looks find it complete: no
        // idle sleep, no hundredth needed.
        uint64_t sleeps = idle_sleeps();
        for (int i = 0; i < 200; ++i) service_point();
        EXPECT_EQ(idle_sleeps(), sleeps);
        char buf[512];
        ASSERT_EQ(poll(&p, 1, 2000), 1);
        ASSERT_EQ(read(master, buf, sizeof buf), static_cast<ssize_t>(sent.size()));
        EXPECT_EQ(std::string(buf, sent.size()), sent);
    }
    interrupts_enable(false);
}

// ---- A device that goes and comes back ----

TEST_F(TtyDevice, ADeviceThatGoesDropsTheCarrierAndComesBackAsItWas) {
    clock_use_virtual(12 * 360000, DosDate{2024, 3, 1, 5});
    open_line();
    // 19200 bit/s, 7 data bits, odd parity, two stop bits on the chip.
    program(0xDA, 0x7E);
    interrupts_enable(true);
    interrupts_enable(false);
    ASSERT_TRUE(carrier());
    pull_cable();
    EXPECT_TRUE(serve_until([] { return !carrier(); }));
    EXPECT_EQ(line_fd(LinePort::a), -1);
    EXPECT_EQ(lines_title(), "port A tty:" + link + " device gone");
    // The lock stays ours while the device is away.
    std::ifstream lock(lock_file());
    long pid = 0;
    lock >> pid;
    EXPECT_EQ(pid, getpid());
    // Away, the line looks for it twice a second and costs nothing more.
    EXPECT_LE(idle_for(400), 9u);
    EXPECT_FALSE(carrier());
    // Plugged in again: open within a second, as the chip has it.
    new_cable();
    uint32_t plugged = clock_hundredths();
    while (!carrier() && clock_hundredths() - plugged <= 200) idle_for(5);
    EXPECT_TRUE(carrier());
    EXPECT_LE(clock_hundredths() - plugged, 100u);
    EXPECT_EQ(lines_title(), "port A tty:" + link + " open");
    termios t{};
    ASSERT_EQ(tcgetattr(master, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_NE(t.c_cflag & PARODD, 0u);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);  // raw again
    // Held as before: another program's flock is refused.
    EXPECT_NE(flock(slave, LOCK_EX | LOCK_NB), 0);
    // Bytes cross the new cable.
    ASSERT_EQ(write(master, "back", 4), 4);
    std::string got;
    EXPECT_TRUE(serve_until([&] {
        if (board_chip(0).status & kStat2661RxRdy) got.push_back(static_cast<char>(port_in(kA)));
        return got == "back";
    }));
    EXPECT_EQ(got, "back");
}

TEST_F(TtyDevice, ADeviceGoneWhileTheChipSendsSwallowsItsBytes) {
    open_line();
    pull_cable();
    interrupts_enable(true);
    for (int i = 0; i < 6000; ++i) port_out(kA, 'x');
    interrupts_enable(false);
    EXPECT_TRUE(serve_until([] { return !carrier(); }));
    EXPECT_EQ(line_fd(LinePort::a), -1);
    // Nothing waits for a device that is not there.
    EXPECT_NE(port_in(kA + 1) & kStat2661TxRdy, 0);
}

// ---- Who holds a device ----

// A child that runs `sleep` once it has done `hold` with the device: its
// pid, once it is sleep.
pid_t start_holder(const std::string& device, bool take_flock) {
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 || (take_flock && flock(fd, LOCK_EX | LOCK_NB) != 0)) _exit(1);
        execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(1);
    }
    long long deadline = now_ms() + 5000;
    while (now_ms() < deadline) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "sleep") break;
        usleep(1000);
    }
    return pid;
}

void end_holder(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TEST_F(TtyDevice, TheHolderOfALockFileIsNamed) {
    pid_t holder = start_holder(device, false);
    {
        std::ofstream out(lock_file());
        out << "     " << holder << "\n";
    }
    std::string error;
    EXPECT_FALSE(line_open(LinePort::a, "tty:" + link, &error));
    EXPECT_EQ(error, "locked by pid " + std::to_string(holder) + " (sleep)");
    end_holder(holder);
}

TEST_F(TtyDevice, TheHolderOfAFlockIsNamed) {
    pid_t holder = start_holder(device, true);
    std::string error;
    EXPECT_FALSE(line_open(LinePort::a, "tty:" + link, &error));
    EXPECT_EQ(error, "locked by pid " + std::to_string(holder) + " (sleep)");
    // Our lock file went with the refusal.
    EXPECT_FALSE(std::filesystem::exists(lock_file()));
    // A process that has it open is found too (for a device opened
    // exclusively, which only root gets past).
    EXPECT_EQ(detail::tty_open_holder(link), holder);
    end_holder(holder);
    EXPECT_EQ(detail::tty_open_holder(link), 0);
    EXPECT_TRUE(line_open(LinePort::a, "tty:" + link, &error)) << error;
}

TEST(TtyHolder, AProcessIsNamedAsProcNamesIt) {
    EXPECT_EQ(detail::tty_process_text(getpid()),
              "pid " + std::to_string(getpid()) + " (platform_tests)");
    // Gone, or never there: the pid alone.
    EXPECT_EQ(detail::tty_process_text(999999999), "pid 999999999");
}

}  // namespace
