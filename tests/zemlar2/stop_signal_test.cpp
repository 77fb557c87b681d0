// A termination signal while the program runs ends it as Quit does, through
// the break routine it set at start: what capture holds reaches the save
// file, the output file is closed, and the chips, controllers and vectors are
// as the program found them.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "platform/chip2661.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/lines.h"
#include "platform/pic8259.h"
#include "platform/process.h"
#include "program_harness.h"
#include "terminal_support.h"
#include "zemlar2/autopilot/output_file.h"
#include "zemlar2/startup/program.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/save_file.h"
#include "zemlar2/terminal/terminal_mode.h"

namespace {

using namespace testing_zemlar;
using namespace zemlar2;
using namespace terminal_testing;
using platform::LinePort;

constexpr uint8_t kPortBVector = 0x45;

// The board at power-on with a scripted remote on port B, and the program
// started on it as the batch file starts it.
class StopSignal : public ::testing::Test {
  protected:
    void SetUp() override {
        sigaction(SIGTERM, nullptr, &saved_term_);
        platform::install_signal_handlers();
        platform::stop_request_reset();
        platform::interrupts_enable(false);
        platform::lines_close_all();
        platform::lines_reset_configuration();
        platform::machine_reset();
        platform::scripted_attach(LinePort::b);
        drive_a = make_drive();
        platform::console_out(27);
        platform::console_out('z');
        set_idle_action(nullptr);
        set_quiet_condition(nullptr);
        found_chip = platform::board_chip(1);
        found_mask = platform::board_master_pic().imr;
        found_vector = platform::get_vector(kPortBVector);
        platform::clock_use_virtual(12 * 360000, platform::DosDate{2026, 12, 22, 2});
        std::memset(&data_segment, 0, sizeof data_segment);
        const char* argv[] = {"ZEMLAR2", nullptr};
        ASSERT_TRUE(call_with_keys({}, [&] { ASSERT_EQ(initialise_program(1, argv), 0); }));
    }
    void TearDown() override {
        set_idle_action(nullptr);
        platform::stop_request_reset();
        platform::interrupts_enable(false);
        platform::dos_close_all_handles();
        platform::lines_close_all();
        platform::lines_reset_configuration();
        platform::machine_reset();
        sigaction(SIGTERM, &saved_term_, nullptr);
    }

    Drive drive_a;
    platform::Chip2661 found_chip;
    uint8_t found_mask = 0;
    platform::FarPointer found_vector{};

  private:
    struct sigaction saved_term_ {};
};

TEST_F(StopSignal, InTerminalModeItEndsTheProgramAsQuitDoes) {
    SessionImage& s = session();
    platform::DosResult file = platform::dos_create("CAP.TXT");
    ASSERT_TRUE(file.ok());
    s.save_file_handle = file.value;
    std::strcpy(s.save_file_name, "CAP.TXT");
    s.save_fill = s.save_buffer_start;
    ASSERT_TRUE(save_flush());
    s.capture_on = 1;
    ASSERT_EQ(open_output_file("OUT.TXT"), 1);
    ASSERT_EQ(write_output_text("log", 1), 1);

    // Less than a buffer's worth, shown and captured but not yet written.
    std::string text;
    for (int i = 0; text.size() < 3000; ++i) text += "line " + std::to_string(i) + "\r\n";
    size_t sent = 0;
    set_idle_action([&] {
        if (sent >= text.size()) return;
        arrive(text.substr(sent, 10));
        sent += 10;
    });
    size_t file_at_signal = 1;
    uint8_t mask_at_signal = found_mask;
    platform::FarPointer vector_at_signal = found_vector;
    uint8_t command_at_signal = found_chip.command;
    bool ended = false;
    drive({{[&] { return sent >= text.size() && quiet_moments() > 20; },
            {},
            [&] {
                file_at_signal = read_file(drive_a, "CAP.TXT").size();
                mask_at_signal = platform::board_master_pic().imr;
                vector_at_signal = platform::get_vector(kPortBVector);
                command_at_signal = platform::board_chip(1).command;
                raise(SIGTERM);
            }}},
          [&] {
              try {
                  terminal_mode();
              } catch (const platform::ProcessEnd&) {
                  ended = true;
              }
          });
    ASSERT_TRUE(ended);
    EXPECT_EQ(platform::stop_request(), SIGTERM);
    EXPECT_EQ(file_at_signal, 0u);
    // The program had the port programmed, its input unmasked and its
    // routine on the vector.
    EXPECT_NE(command_at_signal, found_chip.command);
    EXPECT_NE(mask_at_signal, found_mask);
    EXPECT_NE(vector_at_signal, found_vector);
    EXPECT_EQ(read_file(drive_a, "CAP.TXT"), text + "\x1a");
    EXPECT_EQ(read_file(drive_a, "OUT.TXT"), "log\r\n\x1a");
    EXPECT_EQ(s.save_file_handle, 0);
    EXPECT_EQ(s.output_file_handle, 0);
    EXPECT_FALSE(screen_contains("Thank you"));
    const platform::Chip2661& chip = platform::board_chip(1);
    EXPECT_EQ(chip.mode1, found_chip.mode1);
    EXPECT_EQ(chip.mode2, found_chip.mode2);
    EXPECT_EQ(chip.command, found_chip.command);
    EXPECT_EQ(platform::board_master_pic().imr, found_mask);
    EXPECT_EQ(platform::get_vector(kPortBVector), found_vector);
    // Not a hand-over: the batch file keeps its one line.
    EXPECT_EQ(read_file(drive_a, "ZEMLAR.BAT"), "ZEMLAR2 %1\r\n");
}

}  // namespace
