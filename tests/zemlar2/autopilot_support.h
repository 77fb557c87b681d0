// Autopilot runs against a scripted remote on port B: scripts compiled
// in-process into AUTO.$$$ on a temporary drive A:, the run on the virtual
// clock with the block transfer tests' scripted line, and a remote that
// answers each line it is sent.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "program_harness.h"
#include "shared/exec_file.h"
#include "transfer_support.h"

namespace autopilot_testing {

// Compiles a script (lines joined with CR LF) into execution file bytes; a
// test failure with the compiler's report when it does not compile.
std::string compile(const std::vector<std::string>& lines);
// compile, written as AUTO.$$$ (or another name) on the drive.
void write_script(const testing_zemlar::Drive& drive, const std::vector<std::string>& lines,
                  const std::string& name = "AUTO.$$$");

// compile, written as AUTO.$$$ with its source map AUTO.MAP (the script
// named script_name in the map); lines are numbered from 1 as given.
void write_script_with_map(const testing_zemlar::Drive& drive,
                           const std::vector<std::string>& lines,
                           const std::string& script_name = "TEST.AP");

// The header of an execution file's bytes, and one written back into them.
shared::ExecHeader header_of(const std::string& file);
void put_header(std::string& file, const shared::ExecHeader& header);

// What the remote does with each line it is sent (without its CR); what it
// sends back, or nothing. nullptr: the remote only listens.
using Responder = std::function<std::string(const std::string& line)>;
void set_responder(Responder responder);
// Everything the remote was sent, as text.
std::string remote_heard();

// A fresh program on the scripted line, as terminal mode leaves it for a run.
testing_zemlar::Drive set_up_autopilot();
void tear_down_autopilot();

// Runs AUTO.$$$ through run_autopilot, with keys typed at virtual times
// (hundredths from the start of the run); gives up after limit hundredths.
struct RunOutcome {
    bool timed_out = false;
    uint64_t took = 0;                  // virtual hundredths
    std::vector<std::string> messages;  // message-row texts answered with ESC
};
RunOutcome run_script(uint64_t limit = 60'000,
                      const std::vector<std::pair<uint64_t, std::string>>& keys = {});

// The terminal screen as the program keeps it: the 24 lines of the screen
// copy from the top, trailing blanks cut.
std::vector<std::string> screen_lines();
// All of the console's rows (0-24) as one text, rows joined with '\n'.
std::string console_text();

// A trace of the runs of one test (--trace into a temporary file), read back.
// A line reads `    2 PRO "X7" = 1 -> 3`.
struct Trace {
    std::string path;
    Trace();
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;
    std::vector<std::string> lines() const;
    // The lines of command pc, in the order they ran.
    std::vector<std::string> lines_of(int pc) const;
    // The result of the first run of command pc, -1 when it did not run.
    int result_of(int pc) const;
    // The first text argument of the first run of command pc, unescaped
    // (for PRO("/C(1)") and the like); empty when it did not run.
    std::string text_of(int pc) const;
};

// The fixture: set_up_autopilot and tear_down_autopilot around each test.
class AutopilotBoard : public ::testing::Test {
  protected:
    void SetUp() override { drive = set_up_autopilot(); }
    void TearDown() override { tear_down_autopilot(); }
    testing_zemlar::Drive drive;
};

}  // namespace autopilot_testing
