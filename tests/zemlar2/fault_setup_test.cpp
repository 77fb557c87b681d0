// The setup store under a full disk, a failed read and a hang-up at every
// point: with FAST already stored, a setup is stored as SLOW and FAST
// recalled; the next start recalls SLOW. ZEMLAR.CNF is whole (as before the
// store, or with SLOW added) or the user was told; a recall either brings
// the stored values or says why not.
#include <gtest/gtest.h>

#include <string>

#include "fault_board.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace fault_testing;
using namespace testing_zemlar;
using platform::Fault;

// Texts that tell the user the store was not written, or not read.
constexpr const char* kStoreTold[] = {
    "There is no room on the disk for the setup file", "Could not create storage file.",
    "Creating new setup storage file.", "There is no setup file available."};

bool store_trouble_told(const Shown& shown) {
    for (const char* text : kStoreTold)
        if (was_shown(shown, text)) return true;
    return false;
}

// Stores the current setup with the bit rate changed, as name (upper case).
std::vector<Step> store_as(const char* name, const char* baud) {
    return {{"Help Menu", Typed("7\r")},
            {"Hdw. Handshaking  --", Typed("1\r")},
            {"Protocol Menu", Typed(std::string("1\r") + baud + "\rQ\r")},
            {"Store Setup       --", Typed("6\r")},
            {"Please enter a name", Typed(std::string(name) + "\r")},
            {std::string("Current setup is ") + name, Typed("Q\r")},
            {"Help Menu", Typed("10\r")}};
}

// Keys for a recall: the name; a fifth of a second later ESC, which leaves
// the dialog if it asks again for a name it did not find; then Q for the
// Setup Menu.
Step recall(const char* name) {
    auto leave_later = [] {
        uint64_t now = platform::clock_monotonic_hundredths();
        at_time(now + 20, [] { platform::console_push_key("\x1b"); });
        at_time(now + 40, [] {
            platform::console_push_key("Q");
            platform::console_push_key("\r");
        });
    };
    return {"Enter name of setup to be recalled: ", Typed(std::string(name) + "\r"), leave_later};
}

class SetupFaults : public FaultBoard {
  protected:
    void play() {
        first = run({{"Help Menu", Typed("7\r")},
                     {"Hdw. Handshaking  --", Typed("1\r")},
                     {"Protocol Menu", Typed("1\r1200\rQ\r")},
                     {"Store Setup       --", Typed("6\r")},
                     {"Please enter a name", Typed("slow\r")},
                     {"Store Setup       --", Typed("7\r")},
                     recall("fast"),
                     {"Help Menu", Typed("10\r")}});
        store_after_first = read_file(drive, "ZEMLAR.CNF");
        // A stopped machine is a zemlar that ended: the next starts at power-on.
        if (first.result.stopped) platform::machine_reset();
        second = run({{"Help Menu", Typed("7\r")},
                      {"Store Setup       --", Typed("7\r")},
                      recall("slow"),
                      {"Help Menu", Typed("10\r")}});
        baud_after_second = zemlar2::settings().baud_rate;
    }

    ProgramRun first, second;
    std::string store_after_first;
    uint16_t baud_after_second = 0;
};

TEST_F(SetupFaults, TheStoreIsWholeOrTheTroubleIsTold) {
    // ZEMLAR.CNF with FAST in it, as an earlier session left it.
    ProgramRun before = run(store_as("FAST", "9600"));
    ASSERT_TRUE(before.result.ended) << before.result.stuck_on << "\n"
                                     << testing::PrintToString(before.result.screen);
    const std::string with_fast = read_file(drive, "ZEMLAR.CNF");
    ASSERT_EQ(with_fast.size(), 1024u);
    std::string with_slow;

    Session store{"setup store",
                  [&] {
                      fresh();
                      write_file(drive, "ZEMLAR.CNF", with_fast);
                  },
                  [&] { play(); }, nullptr};
    store.judge = [&](Fault fault, uint32_t) {
        expect_restored(first);
        expect_restored(second);
        std::string cnf = read_file(drive, "ZEMLAR.CNF");
        if (fault == Fault::none) {
            EXPECT_FALSE(first.result.stuck || second.result.stuck);
            with_slow = cnf;
            EXPECT_NE(with_slow, with_fast);
            EXPECT_EQ(baud_after_second, 1200);
            return Verdict::whole;
        }
        bool told = store_trouble_told(first.shown) || store_trouble_told(second.shown);
        // The keys of a run that was told of trouble may not fit what the
        // screen shows next; any other run goes through.
        EXPECT_TRUE(!first.result.stuck || told) << first.result.stuck_on;
        EXPECT_TRUE(!second.result.stuck || told) << second.result.stuck_on;
        // A recall that went through brought SLOW's values.
        if (was_shown(second.shown, "Current setup is SLOW")) {
            EXPECT_EQ(baud_after_second, 1200);
        }
        if (fault == Fault::hangup_signal) {
            // The store is written in one go when the menu is left: before
            // or after it, never half.
            EXPECT_TRUE(cnf == with_fast || cnf == with_slow) << cnf.size();
            return Verdict::whole;
        }
        bool recalled = was_shown(second.shown, "Current setup is SLOW");
        if (cnf == with_slow && store_after_first == with_slow && recalled) return Verdict::whole;
        EXPECT_TRUE(told);
        return Verdict::reported;
    };
    EXPECT_GT(sweep(store, {kDiskFull, kReadError, kHangUp}), 0);
}

// A store that could not be read is kept: Store says so and writes nothing.
TEST_F(SetupFaults, AStoreThatCouldNotBeReadIsNotReplaced) {
    ProgramRun before = run(store_as("FAST", "9600"));
    ASSERT_TRUE(before.result.ended);
    const std::string with_fast = read_file(drive, "ZEMLAR.CNF");
    // Reads: ZEMLAR.BAT, ZEMLAR.CNF at the start, ZEMLAR.CNF for the Setup Menu.
    platform::faults_arm(Fault::read_error, 3);
    ProgramRun r = run(store_as("SLOW", "1200"));
    platform::faults_off();
    EXPECT_TRUE(was_shown(r.shown, "Could not create storage file."));
    EXPECT_EQ(read_file(drive, "ZEMLAR.CNF"), with_fast);
}

}  // namespace
