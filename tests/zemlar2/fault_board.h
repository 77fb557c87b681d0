// The whole program on the board for fault sweeps: drive A: in a fresh
// folder with ZEMLAR.BAT, port B on a scripted line, the stop signals
// handled by the machine, and what the board looked like before the
// program ran, to tell that its end put everything back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fault_support.h"
#include "platform/chip2661.h"
#include "platform/cpu.h"
#include "program_harness.h"

namespace fault_testing {

// The board's state that the program changes while it runs and must
// restore at its end, and the console modes it must leave as found.
struct BoardState {
    platform::Chip2661 chip;
    uint8_t master_mask = 0;
    platform::FarPointer vector{};
    bool cursor_visible = false;
    bool line25_enabled = false;
    bool reverse = false;
    bool graphics = false;
};
BoardState board_state();
// Checks that port B's chip, the interrupt mask and port B's vector are as
// they were found.
void expect_port_put_back(const BoardState& found);
// Puts the program's break routine on its vector, as the program's start
// does, for a session that runs a part of the program without its start.
void break_routine_in_place();
// Runs a part of the program; true when its break routine ended it. Keys
// typed for a message that the end cut short are not left for the next run.
bool ended_by_break(const std::function<void()>& part);

// How one run of the program ended, with what the screen showed meanwhile.
struct ProgramRun {
    testing_zemlar::RunResult result;
    Shown shown;
    BoardState found;  // as the program found the board at its start
    BoardState left;   // as it left it
};

class FaultBoard : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh drive and board for the next run of a sweep.
    void fresh();
    // Runs the program through the steps, watching the screen.
    ProgramRun run(const std::vector<testing_zemlar::Step>& steps,
                   const std::vector<std::string>& argv = {"ZEMLAR2"}, int idle = 300);
    // Checks that a run that ended left the board as it found it and the
    // console in its plain modes.
    void expect_restored(const ProgramRun& run);

    testing_zemlar::Drive drive;
};

}  // namespace fault_testing
