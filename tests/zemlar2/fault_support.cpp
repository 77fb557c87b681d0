/*
 * Plays scripted sessions with faults and records what the screen showed meanwhile. A hook on the
 * idle loop fires due timed actions, collects the rows of a changed screen and types ESC at
 * messages that wait for it, all through one shared watcher. watch_start replaces that watcher, so
 * at_time has to come after it. The sweep first plays a session fault-free to learn how many
 * events there are, then replays it with the fault moved along one event at a time.
 */
#include "fault_support.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/idle.h"
#include "platform/process.h"
#include "program_harness.h"

namespace fault_testing {

namespace {

struct Watcher {
    bool active = false;
    // Stays set while the prompt is on screen, so other changes around a message do not type a
    // second ESC, which the program would read as a further key.
    bool answered_this = false;  // ESC already typed for the message shown now
    platform::ConsoleScreen last{};
    Shown shown;
    std::vector<std::pair<uint64_t, std::function<void()>>> timed;
};
Watcher watcher;

constexpr const char kWaitsForEsc[] = "Press ESC to continue";

void watch_hook() {
    Watcher& w = watcher;
    if (!w.active) return;
    uint64_t now = platform::clock_monotonic_hundredths();
    for (size_t i = 0; i < w.timed.size();) {
        if (w.timed[i].first > now) {
            ++i;
            continue;
        }
        // The action is moved out and erased before it runs, because it may call at_time and so
        // reallocate the vector. The index stays put: the next entry has slid into this place. An
        // action queued by another and already due runs in this same pass.
        std::function<void()> action = std::move(w.timed[i].second);
        w.timed.erase(w.timed.begin() + static_cast<long>(i));
        action();
    }
    const platform::ConsoleScreen& screen = platform::console_screen();
    if (std::memcmp(&screen.cells, &w.last.cells, sizeof screen.cells) == 0) return;
    std::memcpy(&w.last.cells, &screen.cells, sizeof screen.cells);
    bool waiting = false;
    for (int r = 0; r < platform::ConsoleScreen::kRows; ++r) {
        std::string row = platform::console_row_text(r);
        size_t end = row.find_last_not_of(' ');
        if (end == std::string::npos) continue;
        row.resize(end + 1);
        if (row.find(kWaitsForEsc) != std::string::npos) {
            waiting = true;
            if (!w.answered_this) w.shown.answered.push_back(row);
        }
        w.shown.rows.insert(row);
    }
    if (waiting && !w.answered_this) platform::console_push_key("\x1b");
    w.answered_this = waiting;
}

struct sigaction saved_hup {};
platform::FarPointer saved_break{};
platform::FaultCounts last_counts;

}  // namespace

// The hook is added once per process and stays in place; active decides whether it does anything.
// The fresh watcher drops timed actions left from an earlier run.
void watch_start() {
    static bool hooked = false;
    if (!hooked) {
        platform::idle_add_hook(watch_hook);
        hooked = true;
    }
    watcher = Watcher{};
    watcher.active = true;
}

Shown watch_stop() {
    // One last look catches a screen drawn after the last idle moment. It must come before active
    // is cleared, or the hook would return at once.
    watch_hook();
    watcher.active = false;
    return std::move(watcher.shown);
}

void at_time(uint64_t at, std::function<void()> action) {
    watcher.timed.emplace_back(at, std::move(action));
}

bool was_shown(const Shown& shown, const std::string& text) {
    for (const std::string& row : shown.rows)
        if (row.find(text) != std::string::npos) return true;
    return false;
}

// If the fault-free play counts 3 writes, disk full is played three times, with n at 1, 2 and 3.
// Faults are switched off before each judge, so its own file reads are not part of the sweep. A
// failure already recorded in the test ends the sweep with 0.
int sweep(const Session& session, const std::vector<Kind>& kinds) {
    session.prepare();
    platform::faults_arm(platform::Fault::none, 0);
    session.play();
    platform::FaultCounts counts = platform::faults_counted();
    last_counts = counts;
    platform::faults_off();
    session.judge(platform::Fault::none, 0);
    // A session that goes wrong without a fault has nothing to sweep.
    if (testing::Test::HasFailure()) return 0;
    int total = 0;
    for (const Kind& kind : kinds) {
        uint32_t events = counts.*kind.count;
        // Without this check a kind that the session never exercises would pass with no runs at
        // all.
        EXPECT_GT(events, 0u) << session.name << ": no event for " << kind.name;
        int whole = 0, reported = 0;
        for (uint32_t n = 1; n <= events; ++n) {
            SCOPED_TRACE(testing::Message() << session.name << ", " << kind.name << " at " << n);
            session.prepare();
            platform::faults_arm(kind.fault, n);
            session.play();
            bool happened = platform::fault_happened();
            // Kept for the judge: what the session counted up to its end.
            last_counts = platform::faults_counted();
            platform::faults_off();
            // Every n up to the count comes: the session is the same until then.
            EXPECT_TRUE(happened);
            Verdict verdict = session.judge(kind.fault, n);
            ++(verdict == Verdict::whole ? whole : reported);
            ++total;
        }
        std::printf("[ sweep    ] %s, %s: %u faults, %d whole, %d reported\n", session.name,
                    kind.name, events, whole, reported);
    }
    return total;
}

// Set ahead of each judge call, the fault-free one included, so a judge may use it.
platform::FaultCounts counted_in_play() {
    return last_counts;
}

void stop_handlers_install() {
    // The old handler and break address are read before install_signal_handlers puts others in
    // their place.
    sigaction(SIGHUP, nullptr, &saved_hup);
    saved_break = platform::get_vector(platform::kBreakVector);
    platform::install_signal_handlers();
    platform::stop_request_reset();
}

void stop_handlers_restore() {
    // A hang-up from the last run must not remain as a pending stop request for the next test.
    platform::stop_request_reset();
    platform::set_vector(platform::kBreakVector, saved_break);
    sigaction(SIGHUP, &saved_hup, nullptr);
}

// An empty text counts as a front part, so a capture file that received nothing passes.
bool is_prefix(const std::string& text, const std::string& whole) {
    return text.size() <= whole.size() && whole.compare(0, text.size(), text) == 0;
}

}  // namespace fault_testing
