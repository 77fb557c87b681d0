// Idle detection on the virtual clock: an idle wait advances it by one
// hundredth, so the clock shows when the machine would have slept.
#include "platform/idle.h"

#include <gtest/gtest.h>
#include <unistd.h>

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

// A wait loop that says when it next has work lets the machine sleep until
// then in one go; the clock still moves a hundredth at a time through the
// hooks, and input ends the sleep where a real one would wake.
class QuietTime : public Idle {
  protected:
    static inline int hook_calls = 0;
    static inline int push_at = -1;  // hook call that makes the pipe readable
    static inline int pipe_in = -1;
    static inline uint32_t limit = kLongestIdleSleep;
    static void count_hook() {
        if (++hook_calls == push_at && pipe_in >= 0) (void)!write(pipe_in, "k", 1);
    }
    static uint32_t test_limit() { return limit; }
    void SetUp() override {
        Idle::SetUp();
        idle_add_hook(count_hook);
        idle_add_limit(test_limit);
        hook_calls = 0;
        push_at = -1;
        limit = kLongestIdleSleep;
    }
    void TearDown() override {
        push_at = -1;
        limit = kLongestIdleSleep;
        Idle::TearDown();
    }
    // Hundredths one idle wait took, after the program said `until`.
    static uint32_t sleep_after(uint32_t until) {
        uint32_t start = clock_hundredths();
        idle_quiet_until(until);
        idle_wait();
        return clock_hundredths() - start;
    }
};

TEST_F(QuietTime, SleepsToTheTimeGivenWithTheHooksRunEachHundredth) {
    uint32_t now = clock_hundredths();
    uint64_t sleeps = idle_sleeps();
    EXPECT_EQ(sleep_after(now + 37), 37u);
    EXPECT_EQ(idle_sleeps(), sleeps + 1);
    EXPECT_EQ(hook_calls, 37);
    // Said once, it held for one sleep: the next is a hundredth again.
    EXPECT_EQ(sleep_after(kQuietNoTime), 1u);
}

TEST_F(QuietTime, HowLongASleepLasts) {
    struct Case {
        const char* what;
        int64_t ahead;  // of now; INT64_MAX: nothing timed
        uint32_t limit;
        uint32_t slept;
    };
    const Case cases[] = {
        {"a time a second and more ahead", 500, kLongestIdleSleep, kLongestIdleSleep},
        {"nothing timed", INT64_MAX, kLongestIdleSleep, kLongestIdleSleep},
        {"a time already passed", -5, kLongestIdleSleep, 1},
        {"a time due now", 0, kLongestIdleSleep, 1},
        {"a part of the machine that looks by the hundredth", 50, 1, 1},
        {"a part of the machine that allows less", 50, 8, 8},
    };
    for (const Case& c : cases) {
        limit = c.limit;
        uint32_t now = clock_hundredths();
        uint32_t until =
            c.ahead == INT64_MAX ? kQuietAnyTime : static_cast<uint32_t>(int64_t{now} + c.ahead);
        EXPECT_EQ(sleep_after(until), c.slept) << c.what;
    }
}

TEST_F(QuietTime, ActivityTakesBackWhatWasSaid) {
    uint32_t now = clock_hundredths();
    idle_quiet_until(now + 50);
    note_activity();
    idle_wait();
    EXPECT_EQ(clock_hundredths(), now + 1);
    idle_quiet_until(now + 51);
    note_received();
    idle_wait();
    EXPECT_EQ(clock_hundredths(), now + 2);
}

TEST_F(QuietTime, SpansMidnight) {
    clock_use_virtual(kHundredthsPerDay - 10, DosDate{2024, 1, 1, 1});
    idle_quiet_until(20);
    idle_wait();
    EXPECT_EQ(clock_hundredths(), 20u);
    EXPECT_EQ(hook_calls, 30);
}

TEST_F(QuietTime, AReadyDescriptorEndsTheSleep) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    idle_watch(fds[0], POLLIN);
    char byte;
    idle_wait();  // a newly watched descriptor counts as ready once
    host_drained(fds[0], POLLIN);
    pipe_in = fds[1];
    hook_calls = 0;
    push_at = 6;
    // The hooks' first call is before the sleep: the sixth is five hundredths on.
    uint32_t slept = sleep_after(clock_hundredths() + 80);
    EXPECT_EQ(slept, 5u) << "woken in the hundredth the byte came in";
    EXPECT_EQ(read(fds[0], &byte, 1), 1);
    idle_unwatch(fds[0]);
    pipe_in = -1;
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
