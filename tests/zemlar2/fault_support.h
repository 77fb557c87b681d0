// Fault sweeps over scripted sessions: a session runs once fault-free to
// count its disk operations, received bytes and service points, then once
// for every n up to each count with the fault at n. Each run is judged:
// its files whole (as the fault-free run left them) or the failure told to
// the user, and nothing the program accepted lost without a word.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/faults.h"

namespace fault_testing {

// What the user was shown during a run: every screen row that held a
// message-like text at some idle moment, and the messages answered with ESC.
struct Shown {
    std::set<std::string> rows;
    std::vector<std::string> answered;
};

// Starts watching the screen at every idle moment; messages that wait for
// ESC get it (and are recorded). Until watch_stop.
void watch_start();
// Stops watching; what was seen since watch_start.
Shown watch_stop();
// Runs action at the first idle moment from the monotonic virtual time at
// (hundredths) on, while watching.
void at_time(uint64_t at, std::function<void()> action);
// Whether any row shown holds text.
bool was_shown(const Shown& shown, const std::string& text);

// How a run with a fault ended, as the checks judged it.
enum class Verdict { whole, reported };

// One kind of fault and the count of its events.
struct Kind {
    platform::Fault fault;
    const char* name;
    uint32_t platform::FaultCounts::*count;
};
constexpr Kind kDiskFull{platform::Fault::disk_full, "disk full", &platform::FaultCounts::writes};
constexpr Kind kReadError{platform::Fault::read_error, "read error", &platform::FaultCounts::reads};
constexpr Kind kLineDrop{platform::Fault::line_drop, "line drop", &platform::FaultCounts::received};
constexpr Kind kLineFlood{platform::Fault::line_flood, "line flood",
                          &platform::FaultCounts::received};
constexpr Kind kLineCorrupt{platform::Fault::line_corrupt, "line corrupt",
                            &platform::FaultCounts::received};
constexpr Kind kHangUp{platform::Fault::hangup_signal, "SIGHUP",
                       &platform::FaultCounts::service_points};

// A session under faults: prepare sets the scene (no fault is armed
// meanwhile), play runs the session with the fault armed, judge checks what
// it left (fault none: the fault-free run) with EXPECTs and says how it ended.
struct Session {
    const char* name;
    std::function<void()> prepare;
    std::function<void()> play;
    std::function<Verdict(platform::Fault, uint32_t)> judge;
};

// Plays the session once counting, then once for every n up to the count
// of each kind with that fault at n. Prints the tally per kind and returns
// the number of faulty runs.
int sweep(const Session& session, const std::vector<Kind>& kinds);

// What the last faulty play counted up to its end.
platform::FaultCounts counted_in_play();

// Puts the machine's stop-signal handlers in place for SIGHUP runs and
// takes back what the test process had, its break address included (a
// fixture's SetUp / TearDown).
void stop_handlers_install();
void stop_handlers_restore();

// Whether text, cut at its end, is a front part of whole.
bool is_prefix(const std::string& text, const std::string& whole);

}  // namespace fault_testing
