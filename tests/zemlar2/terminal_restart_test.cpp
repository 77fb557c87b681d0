// A terminal session across a Submit: the whole program run twice, as the
// batch file runs it, against a scripted remote on port B.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/lines.h"
#include "program_harness.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace testing_zemlar;
using namespace zemlar2;
using platform::LinePort;

void arrive(const std::string& bytes) {
    platform::scripted_arrive(LinePort::b, platform::clock_monotonic_hundredths(), bytes);
}

// A remote that echoes what it gets (XON and XOFF it takes as flow control).
void echo(LinePort port, uint8_t byte) {
    if (byte == 0x11 || byte == 0x13) return;
    platform::scripted_arrive(port, platform::clock_monotonic_hundredths(),
                              std::string(1, static_cast<char>(byte)));
}

class TerminalRestart : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::interrupts_enable(false);
        platform::lines_close_all();
        platform::lines_reset_configuration();
        platform::machine_reset();
        platform::scripted_attach(LinePort::b);
        // Earlier tests may leave the console in any mode (insert mode, say).
        platform::console_out(27);
        platform::console_out('z');
    }
    void TearDown() override {
        platform::interrupts_enable(false);
        platform::lines_close_all();
        platform::lines_reset_configuration();
        platform::machine_reset();
    }
    // The program started again by the batch file: terminal mode, a line
    // from the remote, then Quit.
    RunResult run_again_hearing_hello() {
        return run_program({"ZEMLAR2"},
                           {{"Help Menu", Typed("1\r")},
                            {"f8:FKEY", {}, [] { arrive("hello\r\n"); }},
                            {"hello", Key("\x1b~")},
                            {"Help Menu", Typed("10\r")}},
                           300);
    }
};

TEST_F(TerminalRestart, CaptureAppendsAndTheSendStartsAgainAfterASubmit) {
    Drive drive = make_drive();
    write_file(drive, "CAP.TXT", "");
    write_file(drive, "SEND.TXT", "one\rtwo\r");
    // First run: name both files, capture a line, send the first line (it
    // then waits for the remote's CR), and submit a command.
    RunResult first =
        run_program({"ZEMLAR2"}, {{"Help Menu", Typed("4\r1\rcap.txt\r")},
                                  {"A file named CAP.TXT already exits", Typed("Y\rQ\r")},
                                  {"Help Menu", Typed("3\r1\rsend.txt\rQ\r1\r")},
                                  {"f8:FKEY", Key("\x1bW")},
                                  {"", {}, [] { arrive("first\r\n"); }},
                                  // Half duplex, so that what is sent shows.
                                  {"first", Key("\x1bU"), [] { settings().full_duplex = 0; }},
                                  {"one", Key("\x1b~")},
                                  {"Help Menu", Typed("8\r")},
                                  {"Enter DOS command line:", Typed("echo hi\r")}});
    ASSERT_TRUE(first.ended) << first.stuck_on;
    EXPECT_EQ(platform::scripted_take_sent(LinePort::b).find("one\r"), 0u);
    // What was sent showed locally, and so was captured.
    EXPECT_EQ(read_file(drive, "CAP.TXT"), "first\r\none\r\n");
    ASSERT_EQ(read_file(drive, "ZEMLAR.SAV").size(), sizeof(SessionImage));

    // Second run, as the batch file starts it again: capture goes on at the
    // end of the save file, and the send file starts from its beginning once
    // the remote's CR releases the wait. The remote now echoes what it gets.
    auto echoing = [] {
        settings().full_duplex = 1;
        settings().append_lf = 1;
        platform::scripted_set_peer(LinePort::b, echo);
    };
    RunResult second = run_program({"ZEMLAR2"},
                                   {{"Help Menu", Typed("1\r"), echoing},
                                    {"f8:FKEY", {}, [] { arrive("second\r"); }},
                                    {"two", Key("\x1b~")},
                                    {"Help Menu", Typed("10\r")}},
                                   300);
    platform::scripted_set_peer(LinePort::b, nullptr);
    ASSERT_TRUE(second.ended) << second.stuck_on;
    EXPECT_EQ(platform::scripted_take_sent(LinePort::b), "one\rtwo\r");
    EXPECT_EQ(read_file(drive, "CAP.TXT"), "first\r\none\r\nsecond\r\none\r\ntwo\r\n\x1a");
}

// The submitted command deletes the save file: after the restart capture is
// off (the file stays closed, its name recorded), and what the remote sends
// is shown but kept in no buffer.
TEST_F(TerminalRestart, CaptureIsOffWhenTheSaveFileDoesNotReopen) {
    Drive drive = make_drive();
    RunResult first = run_program({"ZEMLAR2"}, {{"Help Menu", Typed("4\r1\rcap.txt\rQ\r1\r")},
                                                {"f8:FKEY", Key("\x1bW")},
                                                {"f8:FKEY", Key("\x1b~")},
                                                {"Help Menu", Typed("8\r")},
                                                {"Enter DOS command line:", Typed("echo hi\r")}});
    ASSERT_TRUE(first.ended) << first.stuck_on;
    ASSERT_EQ(read_file(drive, "ZEMLAR.SAV").size(), sizeof(SessionImage));
    ASSERT_TRUE(file_exists(drive, "CAP.TXT"));
    std::remove((drive.folder + "/CAP.TXT").c_str());

    RunResult second = run_again_hearing_hello();
    ASSERT_TRUE(second.ended) << second.stuck_on;
    EXPECT_EQ(session().capture_on, 0);
    EXPECT_EQ(session().save_fill, session().save_buffer_start);
    EXPECT_STREQ(session().save_file_name, "CAP.TXT");
    EXPECT_FALSE(file_exists(drive, "CAP.TXT"));
}

// A ZEMLAR.SAV can come from anywhere: one that says a run is going with its
// state block at the top of the segment (where no block fits) must not make
// terminal mode's display look there.
TEST_F(TerminalRestart, AForgedStateBlockAddressIsNotUsed) {
    Drive drive = make_drive();
    RunResult first = run_program({"ZEMLAR2"}, {{"Help Menu", Typed("8\r")},
                                                {"Enter DOS command line:", Typed("echo hi\r")}});
    ASSERT_TRUE(first.ended) << first.stuck_on;
    std::string image = read_file(drive, "ZEMLAR.SAV");
    ASSERT_EQ(image.size(), sizeof(SessionImage));
    image[offsetof(SessionImage, run_state)] = 1;
    image[offsetof(SessionImage, exec_header_address)] = '\xF0';
    image[offsetof(SessionImage, exec_header_address) + 1] = '\xFF';
    write_file(drive, "ZEMLAR.SAV", image);

    RunResult second = run_again_hearing_hello();
    ASSERT_TRUE(second.ended) << second.stuck_on;
    EXPECT_EQ(session().exec_header_address, 0);
}

}  // namespace
