// Serial device lines through a pseudo-terminal pair standing for a
// null-modem cable: the chip's line is the slave, the test holds the master.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/chip2661.h"
#include "platform/cpu.h"
#include "platform/lines.h"

namespace {

using namespace platform;

constexpr uint16_t kA = 0xE8;

// Runs service points until `done`, asked after each, holds or `limit` of
// them have passed; now and then the line gets a moment, as the machine's
// own polls of its descriptors give it.
template <typename Done>
void serve(int limit, Done done) {
    for (int i = 0; i < limit; ++i) {
        if (i % 1000 == 0) usleep(1000);
        service_point();
        if (done()) return;
    }
}

// What the far end of the cable reads until it holds `count` bytes (or two
// seconds pass), the machine served meanwhile: the line gathers what the
// chip sends and writes it in one go once a hundredth has begun since.
std::string far_end_reads(int master, size_t count) {
    std::string got;
    bool enabled = interrupts_enabled();
    interrupts_enable(true);
    for (int i = 0; i < 2000 && got.size() < count; ++i) {
        for (int j = 0; j < 100; ++j) service_point();
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 1) != 1) continue;
        char buf[64];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    interrupts_enable(enabled);
    return got;
}

class LineTty : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/zemlar-lock-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        lock_dir = dir;
        lines_set_lock_dir(lock_dir);
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        device = name;
        lines_reset_configuration();
        machine_reset();
    }
    void TearDown() override {
        interrupts_enable(false);
        lines_close_all();
        machine_reset();
        close(master);
        close(slave);
        std::string cmd = "rm -rf " + lock_dir;
        (void)!system(cmd.c_str());
        lines_set_lock_dir("/var/lock");
    }
    // /dev/pts/N locks as LCK..pts_N, as the other serial tools name it.
    std::string lock_file() {
        EXPECT_EQ(device.compare(0, 9, "/dev/pts/"), 0) << device;
        return lock_dir + "/LCK..pts_" + device.substr(9);
    }
    void open_line() {
        std::string error;
        ASSERT_TRUE(line_open(LinePort::a, "tty:" + device, &error)) << error;
        // The first service point applies the chip's state to the new line.
        interrupts_enable(true);
        interrupts_enable(false);
    }
    void program(uint8_t mr1, uint8_t mr2) {
        port_out(kA + 3, 0x22);
        port_in(kA + 3);
        port_out(kA + 2, mr1);
        port_out(kA + 2, mr2);
        port_out(kA + 3, 0x26);
    }
    int master = -1;
    int slave = -1;
    std::string device;
    std::string lock_dir;
};

TEST_F(LineTty, ModeRegistersSetTheDeviceFormat) {
    open_line();
    struct Case {
        uint8_t mr1, mr2;
        speed_t speed;
        tcflag_t size;
        bool parity, odd, two_stop;
    };
    const Case kCases[] = {
        {0x4E, 0x7D, B9600, CS8, false, false, false}, {0x7A, 0x78, B1200, CS7, true, false, false},
        {0xDA, 0x7E, B19200, CS7, true, true, true},   {0x42, 0x76, B300, CS5, false, false, false},
        {0x56, 0x71, B50, CS6, true, true, false},
    };
    for (const Case& c : kCases) {
        program(c.mr1, c.mr2);
        termios t{};
        ASSERT_EQ(tcgetattr(master, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), c.speed) << std::hex << int(c.mr1) << " " << int(c.mr2);
        // The kernel's pseudo-terminal forces CS8 without parity enable, so
        // those two are checked on what the line asks for, below.
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);  // raw
        termios asked{};
        detail::tty_format_termios(line_outputs(LinePort::a).format, &asked);
        EXPECT_EQ(asked.c_cflag & CSIZE, c.size);
        EXPECT_EQ((asked.c_cflag & PARENB) != 0, c.parity);
        EXPECT_EQ((asked.c_cflag & PARODD) != 0, c.odd);
        EXPECT_EQ((asked.c_cflag & CSTOPB) != 0, c.two_stop);
        EXPECT_EQ(cfgetospeed(&asked), c.speed);
    }
}

// tty:DEVICE,RATE[,FRAMING] holds the device at its own rate and framing,
// whatever the chip is programmed to.
TEST_F(LineTty, AFixedRateAndFramingOutlastEveryProgramming) {
    struct Case {
        const char* suffix;
        speed_t speed;
        bool odd, two_stop;
    };
    const Case kCases[] = {
        {",115200", B115200, false, false},
        {",57600,7O2", B57600, true, true},
        {",9600,8e1", B9600, false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.suffix);
        std::string error;
        ASSERT_TRUE(line_open(LinePort::a, "tty:" + device + c.suffix, &error)) << error;
        // 1200 bit/s, 7 bits, even parity, two stop bits on the chip.
        for (auto [mr1, mr2] : {std::pair{0xFA, 0x74}, std::pair{0x4E, 0x7D}}) {
            program(static_cast<uint8_t>(mr1), static_cast<uint8_t>(mr2));
            interrupts_enable(true);
            interrupts_enable(false);
            termios t{};
            ASSERT_EQ(tcgetattr(master, &t), 0);
            EXPECT_EQ(cfgetospeed(&t), c.speed);
            EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
            EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop);
        }
        line_close(LinePort::a);
    }
}

TEST(LineTtyFormat, RateAndFramingOfATtyLineAreChecked) {
    struct Case {
        const char* line;
        const char* says;  // nullptr: accepted
    };
    const Case kCases[] = {
        {"tty:/dev/ttyUSB0", nullptr},
        {"tty:/dev/ttyUSB0,115200", nullptr},
        {"tty:/dev/ttyUSB0,230400,8N1", nullptr},
        {"tty:/dev/ttyUSB0,300,5e2", nullptr},
        {"tty:/dev/odd,name", nullptr},  // no number after the comma: part of the name
        {"tty:/dev/ttyUSB0,115201", "RATE must be"},
        {"tty:/dev/ttyUSB0,2000", "RATE must be"},
        {"tty:/dev/ttyUSB0,0", "RATE must be"},
        {"tty:/dev/ttyUSB0,99999999999", "RATE must be"},
        {"tty:,9600", "RATE must be"},
        {"tty:/dev/ttyUSB0,9600,", "the framing must be"},
        {"tty:/dev/ttyUSB0,9600,9N1", "the framing must be"},
        {"tty:/dev/ttyUSB0,9600,8X1", "the framing must be"},
        {"tty:/dev/ttyUSB0,9600,8N3", "the framing must be"},
        {"tty:/dev/ttyUSB0,9600,8N1,", "the framing must be"},
    };
    for (const Case& c : kCases) {
        std::string error;
        bool ok = lines_configure("--port-a", c.line, &error);
        EXPECT_EQ(ok, c.says == nullptr) << c.line << ": " << error;
        if (c.says) {
            EXPECT_NE(error.find(std::string(c.line) + ": " + c.says), std::string::npos) << error;
        }
    }
    lines_reset_configuration();
}

TEST(LineTtyFormat, EveryRateHasItsTermiosSpeed) {
    const std::pair<int, speed_t> kRates[] = {
        {50, B50},         {75, B75},        {110, B110},     {150, B150},     {300, B300},
        {600, B600},       {1200, B1200},    {1800, B1800},   {2400, B2400},   {4800, B4800},
        {9600, B9600},     {19200, B19200},  {38400, B38400}, {57600, B57600}, {115200, B115200},
        {230400, B230400}, {921600, B921600}};
    for (auto [rate, speed] : kRates) {
        termios t{};
        detail::tty_format_termios(LineFormat{rate, 8, 'N', 1}, &t);
        EXPECT_EQ(cfgetospeed(&t), speed) << rate;
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), CS8);
    }
}

TEST_F(LineTty, BytesCrossTheCableBothWays) {
    open_line();
    program(0x4E, 0x7D);
    ASSERT_EQ(write(master, "ping", 4), 4);
    std::string got;
    interrupts_enable(true);
    serve(100000, [&] {
        if (board_chip(0).status & kStat2661RxRdy) got.push_back(static_cast<char>(port_in(kA)));
        return got.size() >= 4;
    });
    interrupts_enable(false);
    EXPECT_EQ(got, "ping");
    port_out(kA + 3, 0x27);
    port_out(kA, 'O');
    port_out(kA, 'K');
    EXPECT_EQ(far_end_reads(master, 2), "OK");
}

// Port A's routine in small: a received byte, or the transmitter fed from
// the pending text and switched off when it is empty; then the EOI.
std::string routine_got;
std::string routine_to_send;
int routine_calls = 0;
void port_a_routine() {
    ++routine_calls;
    uint8_t status = port_in(kA + 1);
    if (status & kStat2661RxRdy) {
        routine_got.push_back(static_cast<char>(port_in(kA)));
    } else if (status & kStat2661TxRdy) {
        if (!routine_to_send.empty()) {
            port_out(kA, static_cast<uint8_t>(routine_to_send[0]));
            routine_to_send.erase(0, 1);
        } else {
            port_out(kA + 3, static_cast<uint8_t>(port_in(kA + 3) & ~kCmd2661TxEn));
        }
    }
    port_out(0xF2, 0x20);
}

class LineTtyInterrupts : public LineTty {
  protected:
    void SetUp() override {
        LineTty::SetUp();
        routine_got.clear();
        routine_to_send.clear();
        routine_calls = 0;
        open_line();
        program(0x4E, 0x7D);
        set_vector(0x44, code_address(port_a_routine));
        port_out(0xF3, static_cast<uint8_t>(port_in(0xF3) & ~0x10));
    }
};

TEST_F(LineTtyInterrupts, AFloodArrivesWholeInOrderAnInterruptEachByte) {
    std::string sent;
    for (int i = 0; i < 3000; ++i) sent.push_back(static_cast<char>('a' + i % 26));
    ASSERT_EQ(write(master, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    interrupts_enable(true);
    serve(200000, [&] { return routine_got.size() >= sent.size(); });
    interrupts_enable(false);
    EXPECT_EQ(routine_got, sent);
    EXPECT_EQ(routine_calls, 3000);
}

TEST_F(LineTtyInterrupts, TheTransmitInterruptComesAtOnceWhateverCameBefore) {
    // A service point that found nothing to do: the next few may pass
    // without a look, unless something raises a request meanwhile.
    interrupts_enable(true);
    service_point();
    // send_char: the byte pending, the transmitter enabled with interrupts
    // off; enabling them again is the service point that must deliver.
    interrupts_enable(false);
    routine_to_send = "Z";
    port_out(kA + 3, static_cast<uint8_t>(port_in(kA + 3) | kCmd2661TxEn));
    interrupts_enable(true);
    EXPECT_EQ(routine_to_send, "");
    EXPECT_EQ(far_end_reads(master, 1), "Z");
    // And a byte from the far end still reaches the routine.
    ASSERT_EQ(write(master, "!", 1), 1);
    serve(100000, [] { return !routine_got.empty(); });
    interrupts_enable(false);
    EXPECT_EQ(routine_got, "!");
}

TEST_F(LineTty, DtrAndRtsFollowTheCommandRegister) {
    open_line();
    program(0x4E, 0x7D);
    EXPECT_TRUE(line_outputs(LinePort::a).dtr);
    port_out(kA + 3, 0x04);  // hang-up pattern
    EXPECT_FALSE(line_outputs(LinePort::a).dtr);
    EXPECT_FALSE(line_outputs(LinePort::a).rts);
    // A pseudo-terminal has no modem lines to read: it counts as connected.
    interrupts_enable(true);
    interrupts_enable(false);
    EXPECT_EQ(port_in(kA + 1) & 0xC0, 0xC0);
}

TEST_F(LineTty, LockFileHoldsOurPidAndBlocksASecondOpen) {
    open_line();
    std::ifstream in(lock_file());
    long pid = 0;
    in >> pid;
    EXPECT_EQ(pid, getpid());
    std::string error;
    EXPECT_FALSE(line_open(LinePort::b, "tty:" + device, &error));
    EXPECT_NE(error.find("locked by pid " + std::to_string(getpid())), std::string::npos) << error;
    EXPECT_EQ(line_fd(LinePort::b), -1);
    line_close(LinePort::a);
    EXPECT_NE(access(lock_file().c_str(), F_OK), 0);  // removed at close
    EXPECT_TRUE(line_open(LinePort::b, "tty:" + device, &error)) << error;
}

TEST_F(LineTty, StaleLockOfADeadProcessIsRemoved) {
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    {
        std::ofstream out(lock_file());
        out << "     " << dead << "\n";
    }
    std::string error;
    ASSERT_TRUE(line_open(LinePort::a, "tty:" + device, &error)) << error;
    std::ifstream in(lock_file());
    long pid = 0;
    in >> pid;
    EXPECT_EQ(pid, getpid());
}

TEST_F(LineTty, LockOfALiveProcessIsReportedByLinesOpenAll) {
    {
        std::ofstream out(lock_file());
        out << "         1\n";  // init never dies
    }
    std::string error;
    ASSERT_TRUE(lines_configure("--port-a", "tty:" + device, &error));
    ASSERT_TRUE(lines_configure("--port-b", "none", &error));
    std::string report;
    EXPECT_FALSE(lines_open_all(&report));  // a line the user named
    EXPECT_NE(report.find("port A: tty:" + device + ": locked by pid 1"), std::string::npos)
        << report;
    EXPECT_EQ(line_fd(LinePort::a), -1);
    lines_reset_configuration();
    // Once the program uses the port, the title says why it has no line.
    program(0x4E, 0x7D);
    EXPECT_EQ(lines_title().rfind("port A tty:" + device + " locked by pid 1", 0), 0u)
        << lines_title();
}

TEST(LineTtyLock, NamedAsTheOtherSerialToolsNameIt) {
    const std::pair<const char*, const char*> kNames[] = {
        {"/dev/ttyUSB0", "LCK..ttyUSB0"},
        {"/dev/pts/5", "LCK..pts_5"},
        {"/dev/serial/by-id/usb-FTDI-if00", "LCK..serial_by-id_usb-FTDI-if00"},
        {"/tmp/ttyV0", "LCK..ttyV0"},  // outside /dev: the name alone
        {"ttyS1", "LCK..ttyS1"},
    };
    for (auto [device, name] : kNames) EXPECT_EQ(detail::tty_lock_name(device), name) << device;
}

// Tools that keep no lock file (they flock the device) and ZEMLAR keep
// out of each other's way.
TEST_F(LineTty, AFlockedDeviceIsRefusedAndOursIsSeenByOthers) {
    ASSERT_EQ(flock(slave, LOCK_EX | LOCK_NB), 0);
    std::string error;
    EXPECT_FALSE(line_open(LinePort::a, "tty:" + device, &error));
    // The holder is named, as /proc/locks and /proc tell it: here, ourselves.
    EXPECT_NE(error.find("locked by pid " + std::to_string(getpid()) + " ("), std::string::npos)
        << error;
    EXPECT_NE(access(lock_file().c_str(), F_OK), 0);  // our lock file is gone again
    ASSERT_EQ(flock(slave, LOCK_UN), 0);
    open_line();
    EXPECT_NE(flock(slave, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    line_close(LinePort::a);
    EXPECT_EQ(flock(slave, LOCK_EX | LOCK_NB), 0);
}

TEST_F(LineTty, NotATerminalIsRefused) {
    std::string error;
    EXPECT_FALSE(line_open(LinePort::a, "tty:/dev/null", &error));
    EXPECT_NE(error.find("not a terminal"), std::string::npos) << error;
    EXPECT_FALSE(line_open(LinePort::a, "tty:/dev/no-such-device", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
