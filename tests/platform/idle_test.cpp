// Idle detection on the virtual clock: an idle wait advances it by one
// hundredth, so the clock shows when the machine would have slept.
#include "platform/idle.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

using namespace platform;

class Idle : public ::testing::Test {
  protected:
    void SetUp() override {
        clock_use_virtual(0, DosDate{2024, 1, 1, 1});
        note_activity();
        idle_wait();  // starts from an empty count
    }
    void TearDown() override { clock_use_real(); }
    // Empty polls made before the first idle wait, up to a limit.
    static int polls_until_sleep(int limit) {
        uint32_t start = clock_hundredths();
        for (int i = 1; i <= limit; ++i) {
            note_idle();
            if (clock_hundredths() != start) return i;
        }
        return -1;
    }
};

TEST_F(Idle, EmptyPollsSleepAfterAHandful) {
    int polls = polls_until_sleep(1000);
    EXPECT_GT(polls, 1);
    EXPECT_LE(polls, 64);
    // Activity starts the count again.
    for (int i = 0; i < polls - 1; ++i) note_idle();
    note_activity();
    EXPECT_EQ(polls_until_sleep(1000), polls);
}

TEST_F(Idle, ReceivedBytesAreTakenBeforeTheMachineSleeps) {
    int plain = polls_until_sleep(1000);
    // A burst of 100 bytes sits in the program's buffer; taking each costs
    // it a few empty polls, and none of them may end in a sleep.
    for (int i = 0; i < 100; ++i) note_received();
    int after_burst = polls_until_sleep(100'000);
    EXPECT_GE(after_burst, 100 * 4);
    // The credit is spent: the next quiet stretch sleeps as soon as ever.
    EXPECT_EQ(polls_until_sleep(1000), plain);
    // Other activity does not take away what received bytes earned.
    for (int i = 0; i < 10; ++i) note_received();
    note_activity();
    EXPECT_GT(polls_until_sleep(100'000), plain);
}

TEST_F(Idle, TheCreditIsBounded) {
    for (int i = 0; i < 1'000'000; ++i) note_received();
    int polls = polls_until_sleep(2'000'000);
    EXPECT_GT(polls, 0) << "a flood must not keep the machine awake for ever";
    EXPECT_LT(polls, 200'000);
}

}  // namespace
