/*
 * Runs program code that loops on its own and steers it from the platform's idle hook. drive loads
 * a list of phases into the shared driver and calls the function under test; each idle call then
 * lets driver_hook advance the list by at most one phase. Tests read progress back through
 * quiet_moments and settled, which look at that same driver. A run that goes on too long is ended
 * by an exception thrown from the hook and caught in drive, so the code being run must let it
 * pass.
 */
#include "terminal_support.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/idle.h"
#include "platform/lines.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/save_file.h"
#include "zemlar2/terminal/terminal_mode.h"

namespace terminal_testing {

namespace {

using platform::LinePort;

struct Driver {
    bool active = false;
    std::vector<Phase> phases;
    size_t next = 0;
    int idle = 0;
    int quiet = 0;
};
Driver driver;
std::function<void()> idle_action;
std::function<bool()> quiet_condition;

struct Stuck {};
constexpr int kPatience = 60000;  // virtual hundredths before a run counts as stuck
int patience = kPatience;

bool line_quiet() {
    return (!quiet_condition || quiet_condition()) &&
           platform::scripted_pending(LinePort::b) == 0 &&
           !zemlar2::ring_not_empty(zemlar2::session().remote_input) &&
           !zemlar2::ring_not_empty(zemlar2::session().key_queue);
}

void driver_hook() {
    Driver& d = driver;
    if (!d.active) return;
    // The count covers the whole run and does not restart with each phase, so a long list of
    // phases shares one allowance.
    if (++d.idle > patience) throw Stuck{};
    if (idle_action) idle_action();
    // Counted before the phase checks, so it keeps growing while a phase waits; one busy moment
    // puts it back to 0.
    d.quiet = line_quiet() ? d.quiet + 1 : 0;
    if (d.next >= d.phases.size()) return;
    const Phase& p = d.phases[d.next];
    if (p.when && !p.when()) return;
    if (p.action) p.action();
    for (const std::string& key : p.keys) platform::console_push_key(key);
    ++d.next;
    // The next phase must see its own quiet spell: settled needs 21 quiet calls in a row after
    // this one, so it cannot pass before these keys are taken.
    d.quiet = 0;
}

}  // namespace

void set_idle_action(std::function<void()> action) {
    idle_action = std::move(action);
}
void set_quiet_condition(std::function<bool()> condition) {
    quiet_condition = std::move(condition);
}
void set_patience(int hundredths) {
    patience = hundredths;
}

int quiet_moments() {
    return driver.quiet;
}

std::function<bool()> settled() {
    return [] { return driver.quiet > 20 && !zemlar2::session().sending; };
}

bool drive(std::vector<Phase> phases, const std::function<void()>& fn) {
    // The hook is added once per process; a second copy would count every idle moment twice.
    static bool hooked = false;
    if (!hooked) {
        platform::idle_add_hook(driver_hook);
        hooked = true;
    }
    // Only the driver starts afresh here; the idle action, quiet condition and patience stay as
    // set until fresh.
    driver = Driver{};
    driver.phases = std::move(phases);
    driver.active = true;
    bool finished = true;
    platform::interrupts_enable(true);
    try {
        fn();
    } catch (const Stuck&) {
        finished = false;
    }
    driver.active = false;
    testing_zemlar::drain_keys();
    return finished;
}

bool run_terminal(std::vector<Phase> phases) {
    // settled reads the driver when it is called, so it can be built before drive resets it.
    phases.push_back(Phase{settled(), testing_zemlar::Key("\x1b~")});
    return drive(std::move(phases), [] { zemlar2::terminal_mode(); });
}

void open_save_file(const char* name) {
    platform::DosResult file = platform::dos_create(name);
    ASSERT_TRUE(file.ok());
    zemlar2::session().save_file_handle = file.value;
    std::strcpy(zemlar2::session().save_file_name, name);
    zemlar2::session().save_fill = zemlar2::session().save_buffer_start;
    ASSERT_TRUE(zemlar2::save_flush());
}

void arrive(const std::string& bytes) {
    platform::scripted_arrive(LinePort::b, platform::clock_monotonic_hundredths(), bytes);
}

std::string sent() {
    return platform::scripted_take_sent(LinePort::b);
}

void TerminalBoard::fresh() {
    platform::interrupts_enable(false);
    platform::lines_close_all();
    platform::lines_reset_configuration();
    platform::machine_reset();
    platform::scripted_attach(LinePort::b);
    drive_a = testing_zemlar::make_drive();
    set_idle_action(nullptr);
    set_quiet_condition(nullptr);
    set_patience(kPatience);
    // Earlier tests may leave the console in any mode (insert mode, say).
    platform::console_out(27);
    platform::console_out('z');
    testing_zemlar::fresh_program_state();
    zemlar2::port_save_machine_state();
    zemlar2::apply_setup_at_start();
    prepare_remote();
    // Discards whatever the start-up put on the line, so a test's first sent holds only its own
    // bytes.
    sent();
}

void TerminalBoard::TearDown() {
    platform::interrupts_enable(false);
    platform::printer_close();
    platform::dos_close_all_handles();
    platform::lines_close_all();
    platform::lines_reset_configuration();
    platform::machine_reset();
}

}  // namespace terminal_testing
