// The printer sinks: nothing, a file, a command on a pipe (ready, busy and
// gone).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <iterator>
#include <string>

#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/process.h"
#include "tests/platform/dos_test_support.h"

namespace {

using dos_test::read_file;
using dos_test::TempFolder;
using dos_test::write_file;

// The whole status word while the printer takes output. The tests compare for equality, and expect
// 0 when it is busy or gone.
constexpr uint16_t kReady = 0x8000;

// Sends without asking for the status first. The cast keeps bytes above 0x7F in range where char
// is signed, so '\x80' goes out as 128.
void print(const std::string& text) {
    for (char c : text) platform::dos_printer_output(static_cast<uint8_t>(c));
}

// Runs through A to Z and starts again, so a lost or swapped byte shifts the text and shows in a
// comparison. pattern(28) ends in "ZAB".
std::string pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('A' + i % 26));
    return s;
}

TEST(PrinterNone, DiscardsAndIsAlwaysReady) {
    std::string error;
    ASSERT_TRUE(platform::printer_open("none", &error));
    EXPECT_EQ(platform::rom_printer_status(), kReady);
    print(pattern(1000));
    EXPECT_EQ(platform::rom_printer_status(), kReady);
    platform::printer_close();
    // Closed, the printer is the same as none.
    EXPECT_EQ(platform::rom_printer_status(), kReady);
    print("x");
}

TEST(PrinterFile, AppendsAndCreates) {
    TempFolder folder;
    std::string path = folder / "printer.txt";
    std::string error;
    ASSERT_TRUE(platform::printer_open(path, &error)) << error;
    EXPECT_EQ(platform::rom_printer_status(), kReady);
    std::string first = pattern(1000);
    print(first);
    platform::printer_close();
    EXPECT_EQ(read_file(path), first);
    // Opening the same path again must add to the file, not empty it. The second text holds
    // control characters and a byte above 0x7F, which must arrive unchanged.
    ASSERT_TRUE(platform::printer_open(path, &error)) << error;
    print("\r\n\f\x1b\x80");
    platform::printer_close();
    EXPECT_EQ(read_file(path), first + "\r\n\f\x1b\x80");
}

TEST(PrinterFile, RefusesWhatCannotBeOpened) {
    TempFolder folder;
    // A file in a missing folder, a folder itself, an empty setting and a pipe without a command.
    // Each refusal must give a reason and leave a printer that reports ready, as if there were
    // none.
    for (const std::string& spec :
         {folder / "missing/printer.txt", folder.path, std::string(""), std::string("|")}) {
        SCOPED_TRACE(spec);
        std::string error;
        EXPECT_FALSE(platform::printer_open(spec, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(platform::rom_printer_status(), kReady);
    }
}

TEST(PrinterPipe, FeedsTheCommand) {
    TempFolder folder;
    std::string out = folder / "out.txt";
    std::string error;
    // The bar marks the rest as a shell command. The single quotes keep the path in one piece.
    ASSERT_TRUE(platform::printer_open("|cat > '" + out + "'", &error)) << error;
    std::string text = pattern(5000);
    for (char c : text) {
        // A program prints only while the printer is ready; cat keeps up.
        int tries = 0;
        while (platform::rom_printer_status() != kReady && ++tries < 100000) usleep(10);
        platform::dos_printer_output(static_cast<uint8_t>(c));
    }
    platform::printer_close();  // waits for the command to finish
    EXPECT_EQ(read_file(out), text);
}

TEST(PrinterPipe, BusyWhileTheCommandDoesNotRead) {
    platform::clock_use_virtual(0, platform::DosDate{2024, 5, 17, 5});
    TempFolder folder;
    std::string gate = folder / "gate";
    std::string out = folder / "out.txt";
    // Opening a FIFO for reading blocks until somebody opens it for writing. That holds the first
    // cat, and with it the second, which is the one that reads the printer's output.
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    std::string error;
    // The command reads nothing until the gate is opened and closed.
    ASSERT_TRUE(
        platform::printer_open("|cat '" + gate + "' > /dev/null; cat > '" + out + "'", &error))
        << error;
    std::string sent;
    // Prints until the printer reports busy. The size limit ends the loop should that not happen,
    // and the check after it tells the two endings apart.
    while (platform::rom_printer_status() == kReady && sent.size() < 4'000'000) {
        char c = static_cast<char>('a' + sent.size() % 26);
        platform::dos_printer_output(static_cast<uint8_t>(c));
        sent.push_back(c);
    }
    ASSERT_LT(sent.size(), 4'000'000u);
    EXPECT_GT(sent.size(), 0u);
    EXPECT_EQ(platform::rom_printer_status(), 0);
    // Opening and closing the write end gives the first cat an end of file, so the shell goes on
    // to the second cat, which drains the pipe.
    int fd = open(gate.c_str(), O_WRONLY);  // waits for the first cat
    ASSERT_GE(fd, 0);
    close(fd);
    // Must deliver what is still held and wait for the command, because the output file is read
    // straight afterwards.
    platform::printer_close();
    EXPECT_EQ(read_file(out), sent);  // nothing was lost while busy
    platform::clock_use_real();
}

TEST(PrinterPipe, CommandThatEndsIsNeverReadyAgainAndToldOnce) {
    platform::clock_use_virtual(0, platform::DosDate{2024, 5, 17, 5});
    std::string error;
    ASSERT_TRUE(platform::printer_open("|exit 0", &error)) << error;
    int tries = 0;
    // The command ends in its own time, so bytes are fed until the printer notices, for about five
    // seconds at most.
    while (platform::rom_printer_status() == kReady && ++tries < 5000) {
        platform::dos_printer_output('x');
        usleep(1000);
    }
    EXPECT_EQ(platform::rom_printer_status(), 0);
    print(pattern(1000));  // dropped, does not block
    EXPECT_EQ(platform::rom_printer_status(), 0);
    // The complaint is expected when the printer is closed, so the capture starts just before
    // that.
    testing::internal::CaptureStderr();
    platform::printer_close();
    std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("exit 0"), std::string::npos) << told;
    // The first and the last match are at the same place, so the command is named exactly once.
    EXPECT_EQ(told.find("exit 0"), told.rfind("exit 0"));
    // A fresh sink starts without the old complaint.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(platform::printer_open("none", &error));
    platform::printer_close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    platform::clock_use_real();
}

// With the machine's signal handlers in place: the printer's own write to a
// command that went away raises no stop, while a SIGPIPE from outside stops.
TEST(PrinterPipe, ItsOwnBrokenPipeStopsNothing) {
    const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE};
    struct sigaction saved[std::size(stop_signals)]{};
    // Keeps the present handlers so that the end of the test can put them back, as they belong to
    // the whole test process.
    for (size_t i = 0; i < std::size(stop_signals); ++i)
        sigaction(stop_signals[i], nullptr, &saved[i]);
    platform::install_signal_handlers();
    platform::stop_request_reset();
    TempFolder folder;
    std::string gone = folder / "gone";
    std::string error;
    // The shell closes its standard input, which leaves the pipe without a reader, and then
    // creates the file as a sign that this is done. The order matters: once the file is seen, any
    // write meets a broken pipe.
    ASSERT_TRUE(platform::printer_open("|exec 0<&-; : > '" + gone + "'", &error)) << error;
    for (int tries = 0; !dos_test::exists(gone) && tries < 5000; ++tries) usleep(1000);
    ASSERT_TRUE(dos_test::exists(gone));
    print(pattern(1000));
    // Writing to a pipe without a reader raises SIGPIPE. The printer has to keep that one from
    // being taken for a request to stop.
    EXPECT_EQ(platform::stop_request(), 0);
    // The same signal from elsewhere must still count, so the printer may not simply leave SIGPIPE
    // ignored.
    raise(SIGPIPE);
    EXPECT_EQ(platform::stop_request(), SIGPIPE);
    testing::internal::CaptureStderr();
    platform::printer_close();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("stopped reading"), std::string::npos);
    platform::stop_request_reset();
    for (size_t i = 0; i < std::size(stop_signals); ++i)
        sigaction(stop_signals[i], &saved[i], nullptr);
}

}  // namespace
