// DOS's break for the host's termination signals: the program's routine on
// vector 23h runs once, at a console call; without one, after it, or on a
// second signal, the next service point stops the machine.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <initializer_list>

#include "platform/console.h"
#include "platform/cpu.h"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE};
constexpr platform::FarPointer kRomBreak{platform::kBreakVector, platform::kRomSegment};

int routine_runs = 0;

// Ends the program, as the program's own routine does; a console call on the
// way starts nothing again.
void ending_routine() {
    ++routine_runs;
    (void)platform::dos_direct_console_input();
    (void)platform::dos_console_input_echo();
    platform::dos_end_process(7);
}

void returning_routine() {
    ++routine_runs;
}

// A second signal while the routine runs.
void interrupted_routine() {
    ++routine_runs;
    raise(SIGHUP);
    platform::service_point();
    platform::dos_end_process(0);
}

// How a piece of the machine ended.
enum class End { returned, machine_stop, process_end };

template <typename Call>
End end_of(Call call, int* signal_number = nullptr) {
    try {
        call();
    } catch (const platform::MachineStop& stop) {
        if (signal_number) *signal_number = stop.signal_number;
        return End::machine_stop;
    } catch (const platform::ProcessEnd&) {
        return End::process_end;
    }
    return End::returned;
}

class Break : public ::testing::Test {
  protected:
    void SetUp() override {
        for (size_t i = 0; i < std::size(kStopSignals); ++i)
            sigaction(kStopSignals[i], nullptr, &saved_[i]);
        platform::install_signal_handlers();
        platform::machine_reset();
        platform::stop_request_reset();
        platform::interrupts_enable(true);
        routine_runs = 0;
    }
    void TearDown() override {
        platform::stop_request_reset();
        platform::machine_reset();
        for (size_t i = 0; i < std::size(kStopSignals); ++i)
            sigaction(kStopSignals[i], &saved_[i], nullptr);
    }
    void set_routine(platform::InterruptRoutine routine) {
        platform::set_vector(platform::kBreakVector, platform::code_address(routine));
    }

  private:
    struct sigaction saved_[std::size(kStopSignals)]{};
};

TEST_F(Break, WithoutARoutineEverySignalStopsAtTheNextServicePoint) {
    for (int sig : kStopSignals) {
        SCOPED_TRACE(sig);
        platform::stop_request_reset();
        raise(sig);
        int stopped_by = 0;
        EXPECT_EQ(end_of([] { platform::service_point(); }, &stopped_by), End::machine_stop);
        EXPECT_EQ(stopped_by, sig);
    }
}

TEST_F(Break, TheRoutineRunsOnceAtTheNextConsoleCall) {
    uint8_t (*const console_calls[])() = {platform::dos_direct_console_input,
                                          platform::dos_console_input_echo};
    for (auto console_call : console_calls) {
        platform::stop_request_reset();
        routine_runs = 0;
        set_routine(ending_routine);
        raise(SIGTERM);
        // Service points let the program go on to its console call.
        EXPECT_EQ(end_of([] {
                      for (int i = 0; i < 100; ++i) platform::service_point();
                  }),
                  End::returned);
        EXPECT_EQ(routine_runs, 0);
        EXPECT_EQ(end_of(console_call), End::process_end);
        EXPECT_EQ(routine_runs, 1);
        // The batch processor puts back the break address it had and looks:
        // the machine stops then.
        platform::set_vector(platform::kBreakVector, kRomBreak);
        int stopped_by = 0;
        EXPECT_EQ(end_of(platform::check_stop_request, &stopped_by), End::machine_stop);
        EXPECT_EQ(stopped_by, SIGTERM);
    }
}

TEST_F(Break, ARoutineThatComesBackStopsTheMachine) {
    set_routine(returning_routine);
    raise(SIGUSR1);
    int stopped_by = 0;
    EXPECT_EQ(end_of(platform::dos_direct_console_input, &stopped_by), End::machine_stop);
    EXPECT_EQ(stopped_by, SIGUSR1);
    EXPECT_EQ(routine_runs, 1);
    EXPECT_EQ(end_of([] { platform::service_point(); }), End::machine_stop);
}

TEST_F(Break, ASecondSignalStopsAtOnce) {
    // Before the program came to a console call.
    set_routine(ending_routine);
    raise(SIGTERM);
    raise(SIGHUP);
    int stopped_by = 0;
    EXPECT_EQ(end_of([] { platform::service_point(); }, &stopped_by), End::machine_stop);
    EXPECT_EQ(stopped_by, SIGTERM);
    EXPECT_EQ(routine_runs, 0);
    // While the routine runs.
    platform::stop_request_reset();
    set_routine(interrupted_routine);
    raise(SIGTERM);
    EXPECT_EQ(end_of(platform::dos_direct_console_input), End::machine_stop);
    EXPECT_EQ(routine_runs, 1);
}

}  // namespace
