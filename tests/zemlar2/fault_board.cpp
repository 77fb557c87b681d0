/*
 * Takes snapshots of the board and runs the program, or a part of it, between them, so a test can
 * compare the state before and after. A fixture run starts from a powered-off machine with a new
 * drive and a scripted line, clears the screen, then records the board, the program's result and
 * the screen text. Sweeps call the same reset before each run, so no open file, stop request or
 * line setting carries over.
 */
#include "fault_board.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/lines.h"
#include "platform/pic8259.h"
#include "platform/process.h"
#include "zemlar2/startup/program.h"

namespace fault_testing {

using testing_zemlar::RunResult;

// The port B chip's interrupt vector (master input 5).
constexpr uint8_t kPortBVector = 0x45;

BoardState board_state() {
    BoardState b;
    b.chip = platform::board_chip(1);
    b.master_mask = platform::board_master_pic().imr;
    // Vector 0x45 is master input 5 counted from a base of 0x40.
    b.vector = platform::get_vector(kPortBVector);
    const platform::ConsoleScreen& screen = platform::console_screen();
    b.cursor_visible = screen.cursor_visible;
    b.line25_enabled = screen.line25_enabled;
    b.reverse = screen.reverse;
    b.graphics = screen.graphics;
    return b;
}

// Takes a second snapshot and compares only the port's state; console modes are left out. Each
// mismatch is reported without ending the test.
void expect_port_put_back(const BoardState& found) {
    BoardState now = board_state();
    EXPECT_EQ(now.chip.mode1, found.chip.mode1);
    EXPECT_EQ(now.chip.mode2, found.chip.mode2);
    EXPECT_EQ(now.chip.command, found.chip.command);
    EXPECT_EQ(now.master_mask, found.master_mask);
    EXPECT_EQ(now.vector, found.vector);
}

void break_routine_in_place() {
    platform::set_vector(platform::kBreakVector, platform::code_address(zemlar2::break_routine));
}

// Only ProcessEnd counts as an end by the break routine; any other exception passes through to the
// caller.
bool ended_by_break(const std::function<void()>& part) {
    try {
        part();
    } catch (const platform::ProcessEnd&) {
        testing_zemlar::drain_keys();
        return true;
    }
    return false;
}

namespace {

// No files open, no lines, the board at power-on.
void power_off() {
    // Faults go off first, so that an armed one cannot strike the clean-up calls below.
    platform::faults_off();
    platform::stop_request_reset();
    platform::interrupts_enable(false);
    platform::dos_close_all_handles();
    platform::lines_close_all();
    platform::lines_reset_configuration();
    platform::machine_reset();
}

}  // namespace

void FaultBoard::SetUp() {
    stop_handlers_install();
    fresh();
}

void FaultBoard::TearDown() {
    power_off();
    stop_handlers_restore();
}

void FaultBoard::fresh() {
    power_off();
    // Must follow power_off, which closes the lines and resets their configuration.
    platform::scripted_attach(platform::LinePort::b);
    drive = testing_zemlar::make_drive();
    testing_zemlar::write_file(drive, "ZEMLAR.BAT", "ZEMLAR2 %1\r\n");
    // The console as a terminal is at power-on (an earlier run may leave any mode).
    platform::console_out(27);
    platform::console_out('z');
}

ProgramRun FaultBoard::run(const std::vector<testing_zemlar::Step>& steps,
                           const std::vector<std::string>& argv, int idle) {
    ProgramRun r;
    // A blank screen: what the last run left there is not this one's to show.
    platform::console_out(27);
    platform::console_out('E');
    // Read after the screen is cleared and before the program starts, so it is the baseline for
    // expect_restored.
    r.found = board_state();
    watch_start();
    r.result = testing_zemlar::run_program(argv, steps, idle);
    r.left = board_state();
    r.shown = watch_stop();
    platform::interrupts_enable(false);
    return r;
}

void FaultBoard::expect_restored(const ProgramRun& run) {
    // A run that did not end never reached its own clean-up, so there is nothing to compare.
    if (!run.result.ended) return;
    const BoardState& found = run.found;
    const BoardState& now = run.left;
    EXPECT_EQ(now.chip.mode1, found.chip.mode1);
    EXPECT_EQ(now.chip.mode2, found.chip.mode2);
    EXPECT_EQ(now.chip.command, found.chip.command);
    EXPECT_EQ(now.master_mask, found.master_mask);
    EXPECT_EQ(now.vector, found.vector);
    // These modes are checked against fixed values, not against what was found.
    EXPECT_TRUE(now.cursor_visible);
    EXPECT_FALSE(now.reverse);
    EXPECT_FALSE(now.graphics);
}

}  // namespace fault_testing
