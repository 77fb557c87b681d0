// Terminal-mode runs against a scripted remote on port B, driven from the
// idle hook: phases that wait for a condition, then act and type keys.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "program_harness.h"

namespace terminal_testing {

// One phase of a run: when `when` holds at an idle moment (nullptr: at once),
// run the action and type the keys.
struct Phase {
    std::function<bool()> when;
    std::vector<std::string> keys;
    std::function<void()> action = nullptr;
};

// Called at every idle moment before the phases are looked at (a remote that
// talks as time goes by); nullptr for none. Reset by each fixture start.
void set_idle_action(std::function<void()> action);
// A further condition for the line to count as quiet; nullptr for none.
void set_quiet_condition(std::function<bool()> condition);

// Virtual hundredths a run may take before it counts as stuck (a long
// capture needs more than the default); reset by each fixture start.
void set_patience(int hundredths);
// Idle moments in a row with the line quiet (see settled).
int quiet_moments();
// Quiet for a while: every key taken, every byte shown, nothing on its way.
std::function<bool()> settled();
// Runs fn with interrupts on through the phases; false when it got stuck.
bool drive(std::vector<Phase> phases, const std::function<void()>& fn);
// Terminal mode through the phases; the leave key follows when all is settled.
bool run_terminal(std::vector<Phase> phases = {});
// A save file as Set Save leaves it: created, an empty buffer started.
void open_save_file(const char* name);
// Bytes from the remote, arriving now.
void arrive(const std::string& bytes);
// What went out on the line since the last call.
std::string sent();

// The board with a scripted remote on port B, the program as after a fresh
// start with the DEFAULT setup, and drive A: in a temporary folder.
class TerminalBoard : public ::testing::Test {
  protected:
    void SetUp() override { fresh(); }
    void TearDown() override;
    // Also for a test that tries several setups.
    void fresh();
    // What a fixture adds to the remote after each fresh start.
    virtual void prepare_remote() {}
    testing_zemlar::Drive drive_a;
};

}  // namespace terminal_testing
