// The clock: the virtual clock's calendar, busy waits on it, and the host
// clock's agreement with local time.
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/idle.h"

namespace {

using platform::DosDate;

struct VirtualClock {
    VirtualClock(uint32_t hundredths, DosDate date) {
        platform::clock_use_virtual(hundredths, date);
    }
    ~VirtualClock() { platform::clock_use_real(); }
};

constexpr uint32_t at(uint32_t h, uint32_t m, uint32_t s, uint32_t cs) {
    return ((h * 60 + m) * 60 + s) * 100 + cs;
}

TEST(ClockVirtual, TimeFieldsFromHundredths) {
    VirtualClock clock(at(13, 45, 7, 89), DosDate{2024, 5, 17, 0});
    platform::DosTime t = platform::dos_get_time();
    EXPECT_EQ(t.hours, 13);
    EXPECT_EQ(t.minutes, 45);
    EXPECT_EQ(t.seconds, 7);
    EXPECT_EQ(t.hundredths, 89);
    EXPECT_EQ(platform::clock_hundredths(), at(13, 45, 7, 89));
    EXPECT_TRUE(platform::clock_is_virtual());
}

TEST(ClockVirtual, AdvanceCrossesMidnightIntoTheCalendar) {
    struct DayCase {
        DosDate from;
        uint32_t days;  // whole days after one hundredth past 23:59:59.99
        DosDate to;     // day_of_week 0 = Sunday
    };
    const DayCase cases[] = {
        {{2024, 2, 28, 0}, 0, {2024, 2, 29, 4}},  // leap year
        {{2023, 2, 28, 0}, 0, {2023, 3, 1, 3}},   // not a leap year
        {{2100, 2, 28, 0}, 0, {2100, 3, 1, 1}},   // century, not leap
        {{2000, 2, 28, 0}, 0, {2000, 2, 29, 2}},  // 400 years, leap
        {{1999, 12, 31, 0}, 0, {2000, 1, 1, 6}},  // new year
        {{2024, 4, 30, 0}, 0, {2024, 5, 1, 3}},   // 30-day month
        {{2024, 1, 30, 0}, 3, {2024, 2, 3, 6}},   // several days at once
        {{1980, 1, 1, 0}, 365, {1981, 1, 1, 4}},  // a whole leap year
    };
    for (const DayCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.from.year) + "-" + std::to_string(c.from.month) + "-" +
                     std::to_string(c.from.day));
        VirtualClock clock(at(23, 59, 59, 99), c.from);
        platform::clock_advance(1 + c.days * platform::kHundredthsPerDay);
        DosDate d = platform::dos_get_date();
        EXPECT_EQ(d.year, c.to.year);
        EXPECT_EQ(d.month, c.to.month);
        EXPECT_EQ(d.day, c.to.day);
        EXPECT_EQ(d.day_of_week, c.to.day_of_week);
        EXPECT_EQ(platform::clock_hundredths(), 0u);
    }
}

TEST(ClockVirtual, DayOfWeekIsComputedFromTheDate) {
    VirtualClock clock(0, DosDate{2024, 5, 17, 0});  // a Friday, whatever is passed
    EXPECT_EQ(platform::dos_get_date().day_of_week, 5);
}

TEST(ClockVirtual, StandsStillUntilAdvanced) {
    VirtualClock clock(at(1, 0, 0, 0), DosDate{2024, 5, 17, 5});
    EXPECT_EQ(platform::clock_hundredths(), at(1, 0, 0, 0));
    EXPECT_EQ(platform::clock_hundredths(), at(1, 0, 0, 0));
    uint64_t start = platform::clock_monotonic_hundredths();
    platform::clock_advance(250);
    EXPECT_EQ(platform::clock_hundredths(), at(1, 0, 2, 50));
    EXPECT_EQ(platform::clock_monotonic_hundredths(), start + 250);
}

TEST(ClockVirtual, BusyWaitOnTheClockMovesIt) {
    // A program that polls the time until it changes: the repeated equal
    // readings are what lets the machine notice the wait and move time on.
    VirtualClock clock(at(9, 0, 0, 0), DosDate{2024, 5, 17, 5});
    uint8_t start = platform::dos_get_time().hundredths;
    int polls = 0;
    while (platform::dos_get_time().hundredths == start && polls < 1000) ++polls;
    EXPECT_LT(polls, 1000);
    EXPECT_EQ(platform::clock_hundredths(), at(9, 0, 0, 1));
    // A wait of one second by polling takes about a hundred idle waits.
    uint32_t target = at(9, 0, 1, 1);
    polls = 0;
    while (platform::clock_hundredths() < target && polls < 100000) {
        (void)platform::dos_get_time();
        ++polls;
    }
    EXPECT_EQ(platform::clock_hundredths(), target);
}

TEST(ClockVirtual, MonotonicNeverGoesBack) {
    uint64_t before = 0;
    {
        VirtualClock clock(at(23, 0, 0, 0), DosDate{2024, 5, 17, 5});
        platform::clock_advance(10);
        before = platform::clock_monotonic_hundredths();
    }
    VirtualClock again(at(1, 0, 0, 0), DosDate{2024, 5, 17, 5});  // earlier time of day
    EXPECT_GE(platform::clock_monotonic_hundredths(), before);
}

TEST(ClockReal, AgreesWithHostLocalTime) {
    platform::clock_use_real();
    EXPECT_FALSE(platform::clock_is_virtual());
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    platform::DosTime t = platform::dos_get_time();
    platform::DosDate d = platform::dos_get_date();
    long ours = (t.hours * 60 + t.minutes) * 60 + t.seconds;
    long host = (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
    long diff = ours - host;
    if (diff < 0) diff = -diff;
    // Allow for the second turning between the readings, and midnight.
    EXPECT_TRUE(diff <= 2 || diff >= 86400 - 2) << ours << " vs " << host;
    if (diff <= 2) {
        EXPECT_EQ(d.year, local.tm_year + 1900);
        EXPECT_EQ(d.month, local.tm_mon + 1);
        EXPECT_EQ(d.day, local.tm_mday);
        EXPECT_EQ(d.day_of_week, local.tm_wday);
    }
    EXPECT_LT(t.hundredths, 100);
    uint64_t a = platform::clock_monotonic_hundredths();
    uint64_t b = platform::clock_monotonic_hundredths();
    EXPECT_LE(a, b);
    platform::clock_advance(100000);  // does nothing to the host clock
    EXPECT_LT(platform::clock_monotonic_hundredths() - b, 100u);
}

// Hundredths since midnight of the host clock, asked directly.
uint32_t host_hundredths() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
    return static_cast<uint32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + seconds) * 100 +
                                 ts.tv_nsec / 10'000'000);
}

TEST(ClockReal, KeptReadingIsNeverAheadAndAtMostAHundredthBehind) {
    platform::clock_use_real();
    std::set<uint32_t> seen;
    uint32_t first = host_hundredths();
    // About a tenth of a second of readings, as a busy loop makes them.
    while (seen.size() < 12) {
        uint32_t before = host_hundredths();
        uint32_t ours = platform::clock_hundredths();
        uint32_t after = host_hundredths();
        if (after < first) return;  // midnight passed: nothing to compare
        ASSERT_LE(ours, after);
        ASSERT_GE(ours + 1, before) << "more than a hundredth behind";
        seen.insert(ours);
    }
}

TEST(ClockReal, ReadingAfterASleepAsksTheHost) {
    platform::clock_use_real();
    for (int i = 0; i < 50; ++i) {
        (void)platform::clock_hundredths();
        platform::clock_sleep_ended();
        uint32_t before = host_hundredths();
        uint32_t ours = platform::clock_hundredths();
        if (host_hundredths() < before) continue;  // midnight
        EXPECT_GE(ours, before);
    }
}

TEST(ClockReal, HundredthsBegunMoveWithTheHostClock) {
    platform::clock_use_real();
    uint32_t start = platform::clock_hundredths_begun();
    uint32_t host_start = host_hundredths();
    // Busy until the host clock is five hundredths on; the count follows.
    while (host_hundredths() - host_start < 5 && host_hundredths() >= host_start) {
    }
    if (host_hundredths() < host_start) return;  // midnight
    // The ticker may be late by a scheduling delay: three of five is enough.
    uint32_t begun = 0;
    for (int i = 0; i < 1000000 && begun < 3; ++i)
        begun = platform::clock_hundredths_begun() - start;
    EXPECT_GE(begun, 3u);
}

// Times the threads of this process other than the calling one went to sleep
// and were woken again.
long other_threads_wake_ups() {
    long total = 0;
    std::string self = std::to_string(gettid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self) continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
    }
    return total;
}

TEST(ClockReal, TickerStaysAsleepWhileTheMachineSleeps) {
    platform::clock_use_real();
    (void)platform::clock_hundredths();  // the ticker runs from here on
    platform::idle_wait();
    long ticker_before = other_threads_wake_ups();
    uint32_t begun_before = platform::clock_hundredths_begun();
    uint32_t host_start = host_hundredths();
    int sleeps = 0;
    while (host_hundredths() - host_start < 20 && sleeps < 1000) {
        platform::idle_wait();
        ++sleeps;
        // What the machine reads on waking is the host's hundredth.
        uint32_t before = host_hundredths();
        uint32_t ours = platform::clock_hundredths();
        uint32_t after = host_hundredths();
        if (after < host_start) return;  // midnight
        ASSERT_GE(ours, before);
        ASSERT_LE(ours, after);
    }
    // The sleeps counted the hundredths themselves; a wake-up or two of the
    // ticker may fall between two sleeps.
    EXPECT_GE(platform::clock_hundredths_begun() - begun_before, 19u);
    EXPECT_LE(other_threads_wake_ups() - ticker_before, 3) << "over " << sleeps << " sleeps";
}

TEST(ClockReal, TickerCountsTheFirstHundredthAfterASleep) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(write(ready[1], "x", 1), 1);
    platform::clock_use_real();
    (void)platform::clock_hundredths();
    for (bool woken_early : {false, true}) {
        SCOPED_TRACE(woken_early ? "woken by a descriptor" : "slept to the hundredth");
        // Busy after the sleep: the next hundredth must be counted as it
        // begins, not one later. A scheduling delay may make the ticker late
        // now and then, so three of five will do.
        int in_time = 0;
        for (int trial = 0; trial < 5; ++trial) {
            if (woken_early) platform::idle_watch(ready[0], POLLIN);
            platform::idle_wait();
            platform::idle_unwatch(ready[0]);
            uint32_t begun = platform::clock_hundredths_begun();
            uint32_t woke_in = host_hundredths();
            while (host_hundredths() == woke_in) {
            }
            uint32_t next = host_hundredths();
            while (platform::clock_hundredths_begun() == begun && host_hundredths() == next) {
            }
            if (platform::clock_hundredths_begun() != begun && host_hundredths() == next) ++in_time;
        }
        EXPECT_GE(in_time, 3);
    }
    close(ready[0]);
    close(ready[1]);
}

}  // namespace
