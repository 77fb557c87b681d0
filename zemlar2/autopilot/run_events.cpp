#include "zemlar2/autopilot/run_events.h"

#include <cstdio>

namespace zemlar2 {

namespace {

constexpr int kMostWatchers = 4;

// Outside the data segment on purpose (see the header).
const RunWatcher* watchers[kMostWatchers] = {};
RunEnd last_end;

enum class Progress : uint8_t { idle, running, handed_over };
Progress progress = Progress::idle;
// A stop from outside ended the run in progress: the interpreter's own end
// of it, should it come, is not told again.
bool stop_told = false;
// The command of the run last told, for an end that comes from outside.
int32_t current_command = -1;
uint16_t current_line = 0;

template <typename Call>
void tell_each(Call call) {
    for (const RunWatcher* w : watchers)
        if (w != nullptr) call(*w);
}

}  // namespace

void watch_runs(const RunWatcher* watcher) {
    for (const RunWatcher* w : watchers)
        if (w == watcher) return;
    for (const RunWatcher*& w : watchers) {
        if (w == nullptr) {
            w = watcher;
            return;
        }
    }
}

void unwatch_runs(const RunWatcher* watcher) {
    for (const RunWatcher*& w : watchers)
        if (w == watcher) w = nullptr;
}

bool runs_watched() {
    for (const RunWatcher* w : watchers)
        if (w != nullptr) return true;
    return false;
}

const RunEnd& last_run_end() {
    return last_end;
}

void forget_last_run_end() {
    last_end = RunEnd{};
    stop_told = false;
}

bool run_in_progress() {
    return progress != Progress::idle;
}

void note_run_stopped(RunEndReason reason, int signal_number) {
    if (progress == Progress::idle) return;
    RunEnd end;
    end.reason = reason;
    end.signal_number = signal_number;
    // Handed over, no command of ours runs: the host command does.
    if (progress == Progress::running) {
        end.at = current_command;
        end.source_line = current_line;
    }
    const bool running = progress == Progress::running;
    stop_told = false;
    tell_run_ended(end);
    // A run stopped in the middle may yet be ended by the interpreter, where
    // nothing stops the program (a test's machine): that end is not told.
    stop_told = running;
}

void tell_run_started(uint16_t pc, const char* script) {
    progress = Progress::running;
    stop_told = false;
    last_end = RunEnd{};
    current_command = pc;
    current_line = 0;
    tell_each([&](const RunWatcher& w) {
        if (w.run_started) w.run_started(pc, script);
    });
}

void tell_command_ran(const CommandRan& command) {
    // The command that runs now, should a stop come during it.
    current_command = command.next >= 0 ? command.next : command.index;
    current_line = command.next >= 0 ? 0 : command.source_line;
    tell_each([&](const RunWatcher& w) {
        if (w.command_ran) w.command_ran(command);
    });
}

void tell_run_waits() {
    tell_each([](const RunWatcher& w) {
        if (w.run_waits) w.run_waits();
    });
}

void tell_run_hands_over(const char* command, uint16_t resume_pc) {
    progress = Progress::handed_over;
    tell_each([&](const RunWatcher& w) {
        if (w.run_hands_over) w.run_hands_over(command, resume_pc);
    });
}

void tell_run_ended(const RunEnd& end) {
    if (stop_told) {
        stop_told = false;
        return;
    }
    progress = Progress::idle;
    last_end = end;
    tell_each([&](const RunWatcher& w) {
        if (w.run_ended) w.run_ended(end);
    });
}

void describe_run_end(const RunEnd& end, char* out, unsigned size) {
    switch (end.reason) {
        case RunEndReason::exi:
            std::snprintf(out, size, "EXI");
            break;
        case RunEndReason::last_command:
            std::snprintf(out, size, "after the last command");
            break;
        case RunEndReason::default_error_exit:
            if (end.at >= 0)
                std::snprintf(out, size, "default error exit at %d", static_cast<int>(end.at));
            else
                std::snprintf(out, size, "default error exit");
            break;
        case RunEndReason::escape:
            std::snprintf(out, size, "ESC");
            break;
        case RunEndReason::invalid_file:
            std::snprintf(out, size, "invalid execution file (%s)", end.why);
            break;
        case RunEndReason::no_memory:
            std::snprintf(out, size, "not enough memory for the autopilot");
            break;
        case RunEndReason::signal:
            std::snprintf(out, size, "signal %d", end.signal_number);
            break;
        case RunEndReason::time_out:
            std::snprintf(out, size, "time-out");
            break;
        case RunEndReason::none:
        default:
            std::snprintf(out, size, "none");
            break;
    }
}

}  // namespace zemlar2
