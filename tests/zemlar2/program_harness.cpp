/*
 * Runs the program inside the test process and plays a scripted user against it. A test's steps
 * are placed in the shared state behind an idle hook; whenever the program idles, the hook
 * compares the screen with the next step's text and, on a match, runs its action and pushes its
 * keys. When the steps are used up or one waits too long, the hook throws through the program's
 * own code to get control back. That state is a single global, so runs cannot be nested. Drives
 * are temporary folders, which tests fill and inspect directly.
 */
#include "program_harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/faults.h"
#include "platform/idle.h"
#include "platform/process.h"
#include "tests/support/program_start.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/keyboard.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/startup/program.h"
#include "zemlar2/state/data_segment.h"

namespace testing_zemlar {

namespace {

// Thrown from the idle hook to end a run that has nothing more to do.
struct RunOver {};

// Progress through one script. The steps are borrowed from the caller, and a null pointer means no
// script is running, which makes the hook do nothing between runs.
struct Session {
    const std::vector<Step>* steps = nullptr;
    size_t next = 0;
    int idle_after_last = 0;
    int idle_limit = 0;
    int waited = 0;
    bool stuck = false;
    std::string stuck_on;
};

Session current;

// Virtual hundredths a step may wait for its text before the run is stuck.
constexpr int kStepPatience = 30000;

// Handles at most one step per call, so the program gets to run between two steps. Steps with
// empty text and no keys therefore serve as pauses.
void on_idle() {
    Session& s = current;
    if (!s.steps) return;
    if (s.next < s.steps->size()) {
        const Step& step = (*s.steps)[s.next];
        if (step.wait_for.empty() || screen_contains(step.wait_for)) {
            // The action comes before the keys, so it can record the screen or the time as they
            // were before the program could react.
            if (step.action) step.action();
            for (const std::string& key : step.keys) platform::console_push_key(key);
            ++s.next;
            s.waited = 0;
        } else if (++s.waited > kStepPatience) {
            s.stuck = true;
            s.stuck_on = step.wait_for;
            throw RunOver{};
        }
        return;
    }
    // Counting starts only after the last step is taken; with a limit of 100 the 101st call ends
    // the run.
    if (++s.idle_after_last > s.idle_limit) throw RunOver{};
}

}  // namespace

// Makes each character a key press of its own, so an escape sequence passed here would fall apart
// into separate keys. Key() keeps one together.
std::vector<std::string> Typed(const std::string& text) {
    std::vector<std::string> keys;
    for (char c : text) keys.push_back(std::string(1, c));
    return keys;
}

std::vector<std::string> Key(const std::string& group) {
    return {group};
}

// Folders made for drives, removed when the test program ends.
std::vector<std::string>& made_folders() {
    static std::vector<std::string> folders;
    static bool registered = false;
    if (!registered) {
        registered = true;
        // Registered after the vector is constructed, so it runs before the vector is destroyed.
        std::atexit([] {
            std::error_code ignored;
            for (const std::string& f : made_folders()) std::filesystem::remove_all(f, ignored);
        });
    }
    return folders;
}

Drive make_drive() {
    // A writable array, because mkdtemp puts the folder's real name in place of the X characters.
    char pattern[] = "/tmp/zemlar-test-XXXXXX";
    const char* folder = mkdtemp(pattern);
    EXPECT_NE(folder, nullptr);
    if (folder) made_folders().push_back(folder);
    platform::dos_reset();
    EXPECT_TRUE(platform::dos_map_drive('A', folder));
    platform::dos_set_default_drive(0);
    return Drive{folder};
}

void write_file(const Drive& drive, const std::string& name, const std::string& bytes) {
    std::ofstream out(drive.folder + "/" + name, std::ios::binary);
    out << bytes;
}

// A missing file reads as an empty string; use file_exists to tell the two apart.
std::string read_file(const Drive& drive, const std::string& name) {
    std::ifstream in(drive.folder + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool file_exists(const Drive& drive, const std::string& name) {
    return std::filesystem::exists(drive.folder + "/" + name);
}

std::vector<std::string> screen_rows() {
    std::vector<std::string> rows;
    for (int r = 0; r < platform::ConsoleScreen::kRows; ++r)
        rows.push_back(platform::console_row_text(r));
    return rows;
}

// DOS hands over an extended key as 0 followed by a code, so a single 0 may be half a key and does
// not prove the queue empty.
void drain_keys() {
    // Two "nothing" answers in a row: no key group is left.
    while (platform::dos_direct_console_input() != 0 || platform::dos_direct_console_input() != 0) {
    }
}

std::string console_row(int row) {
    return platform::console_row_text(row);
}

// Rows are searched one by one, so text that runs over a row's end is not found.
bool screen_contains(const std::string& text) {
    for (const std::string& row : screen_rows())
        if (row.find(text) != std::string::npos) return true;
    return false;
}

bool call_with_keys(const std::vector<std::string>& keys, const std::function<void()>& call) {
    return call_with_steps({{"", keys}}, call);
}

// Returns false when the script cut the call short, whether a step never saw its text or the call
// kept idling after the last one.
bool call_with_steps(const std::vector<Step>& steps, const std::function<void()>& call) {
    static bool hooked = false;
    if (!hooked) {
        platform::idle_add_hook(on_idle);
        hooked = true;
    }
    current = Session{};
    current.steps = &steps;
    current.idle_limit = 100;
    bool finished = true;
    platform::interrupts_enable(true);
    try {
        call();
    } catch (const RunOver&) {
        finished = false;
    }
    // Cleared before draining: from here on no try block would catch a RunOver thrown by the hook.
    current.steps = nullptr;
    drain_keys();
    return finished;
}

void fresh_program_state() {
    program_start::fresh_program_state();
}

// A run cut off by the script leaves both ended and stopped false; stuck then tells whether a
// step's text never came or the steps simply ran out.
RunResult run_program(const std::vector<std::string>& argv, const std::vector<Step>& steps,
                      int idle_hundredths) {
    static bool hooked = false;
    if (!hooked) {
        platform::idle_add_hook(on_idle);
        hooked = true;
    }
    // Each run starts at the same virtual noon (360000 hundredths to the hour), so times on the
    // screen repeat exactly.
    platform::clock_use_virtual(12 * 360000, platform::DosDate{2026, 12, 22, 2});
    current = Session{};
    current.steps = &steps;
    current.idle_limit = idle_hundredths;
    std::vector<const char*> args;
    for (const std::string& a : argv) args.push_back(a.c_str());
    // Ends the list with a null pointer, as main's argv has; the count passed on leaves it out.
    args.push_back(nullptr);
    RunResult result;
    // The program's break address is its own only while it runs, as on DOS.
    platform::FarPointer break_address = platform::get_vector(platform::kBreakVector);
    // Injected faults (fault sweeps) come while the program runs, not here.
    platform::faults_hold(false);
    try {
        platform::interrupts_enable(true);
        zemlar2::program_main(static_cast<int>(argv.size()), args.data());
    } catch (const platform::ProcessEnd&) {
        result.ended = true;
    } catch (const platform::MachineStop&) {
        result.stopped = true;
    } catch (const RunOver&) {
    }
    platform::faults_hold(true);
    // A stop that ended the program is over with it (as the batch processor
    // takes it); the harness's own calls below must not see it again.
    platform::stop_request_reset();
    platform::set_vector(platform::kBreakVector, break_address);
    // A run ended by an exception can leave files open in the middle of its work, so they are
    // closed before the test looks at the drive.
    platform::dos_close_all_handles();
    result.stuck = current.stuck;
    result.stuck_on = current.stuck_on;
    result.screen = screen_rows();
    current.steps = nullptr;
    drain_keys();
    return result;
}

}  // namespace testing_zemlar
