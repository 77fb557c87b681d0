// The clock: host local time, or a virtual clock that moves only when told.
#include "platform/clock.h"

#include <pthread.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <thread>

#include "platform/cpu.h"
#include "platform/idle.h"

namespace platform {

namespace {

struct VirtualClock {
    bool on = false;
    uint32_t hundredths = 0;  // since midnight
    DosDate date{1980, 1, 1, 2};
    uint64_t monotonic = 0;
};

VirtualClock virtual_clock;
uint32_t last_reading = UINT32_MAX;  // the previous dos_get_time, in hundredths

bool leap(uint16_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint8_t days_in_month(uint16_t year, uint8_t month) {
    static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && leap(year)) return 29;
    return kDays[(month - 1) % 12];
}

// Day of the week, 0 = Sunday (Zeller's congruence, Gregorian).
uint8_t weekday(uint16_t year, uint8_t month, uint8_t day) {
    int y = year;
    int m = month;
    if (m < 3) {
        m += 12;
        y -= 1;
    }
    int k = y % 100;
    int j = y / 100;
    int h = (day + 13 * (m + 1) / 5 + k + k / 4 + j / 4 + 5 * j) % 7;  // 0 = Saturday
    return static_cast<uint8_t>((h + 6) % 7);
}

void next_day(DosDate* d) {
    if (++d->day > days_in_month(d->year, d->month)) {
        d->day = 1;
        if (++d->month > 12) {
            d->month = 1;
            ++d->year;
        }
    }
    d->day_of_week = weekday(d->year, d->month, d->day);
}

// The host time of day, exact to the hundredth. The program reads the clock
// in every pass of its busy loops, and asking the host costs more than the
// rest of such a pass. So a ticker thread counts the host's hundredths as
// they begin, as the machine's timer would, and the host is asked again only
// when the count moved, after an idle sleep, and every kReadingsPerCheck
// readings in any case, should the ticker be held up. The ticker waits on a
// timer that an idle sleep moves past its own end, so while the machine
// sleeps from hundredth to hundredth only the sleep wakes and counts.
constexpr long kNanosecondsPerHundredth = 10'000'000;
constexpr unsigned kReadingsPerCheck = 1024;

std::atomic<uint32_t> hundredths_begun{0};
std::atomic<int64_t> hundredth_counted{0};  // the host hundredth counted last
int ticker_timer = -1;
int64_t sleep_ends_in = -1;  // the host hundredth an idle sleep is to end in
bool reading_kept = false;

int64_t hundredth_of(const timespec& t) {
    return int64_t{t.tv_sec} * 100 + t.tv_nsec / kNanosecondsPerHundredth;
}

// Counts the hundredths begun up to the one of now. Both the ticker and the
// waking sleep count, so each takes what the other has not; a step back of
// the host clock counts as one.
void count_hundredths(const timespec& now) {
    int64_t index = hundredth_of(now);
    int64_t before = hundredth_counted.exchange(index, std::memory_order_acq_rel);
    if (index == before) return;
    int64_t begun = index > before && index - before < kHundredthsPerDay ? index - before : 1;
    hundredths_begun.fetch_add(static_cast<uint32_t>(begun), std::memory_order_release);
}

// Sets the ticker's timer to the start of the hundredth `ahead` hundredths
// after the next one. A relative time: a step of the host clock costs one
// hundredth at most.
void arm_ticker(const timespec& now, long ahead) {
    itimerspec when{};
    long left = kNanosecondsPerHundredth - now.tv_nsec % kNanosecondsPerHundredth;
    long nanoseconds = left + ahead * kNanosecondsPerHundredth;
    when.it_value.tv_sec = nanoseconds / 1'000'000'000;
    when.it_value.tv_nsec = nanoseconds % 1'000'000'000;
    timerfd_settime(ticker_timer, 0, &when, nullptr);
}

[[noreturn]] void run_ticker() {
    for (;;) {
        uint64_t expirations = 0;
        ssize_t got = read(ticker_timer, &expirations, sizeof expirations);
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        if (got == sizeof expirations) count_hundredths(now);
        arm_ticker(now, 0);
    }
}

// Started with the first reading of the host clock; false when no thread
// could be made (every reading then asks the host).
bool ticker_started() {
    static const bool started = [] {
        ticker_timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
        if (ticker_timer < 0) return false;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        hundredth_counted.store(hundredth_of(now));
        arm_ticker(now, 0);
        // The ticker takes no signal: they are the main line's business.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        bool made = true;
        try {
            std::thread ticker(run_ticker);
            pthread_setname_np(ticker.native_handle(), "ticker");
            ticker.detach();
        } catch (...) {
            made = false;
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return made;
    }();
    return started;
}

struct Reading {
    tm local;         // the local time of its second
    uint32_t of_day;  // hundredths since midnight
};

const Reading& host_now() {
    static Reading kept{};
    static time_t kept_second = -1;
    static uint32_t kept_count = 0;
    static unsigned readings = 0;
    uint32_t count = hundredths_begun.load(std::memory_order_acquire);
    if (reading_kept && count == kept_count && ++readings % kReadingsPerCheck != 0) return kept;
    // The count is taken before the host is asked: a hundredth that begins
    // in between shows as a moved count at the next reading.
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    kept_count = count;
    reading_kept = ticker_started();
    // The local time of a second is worked out once.
    if (real.tv_sec != kept_second) {
        localtime_r(&real.tv_sec, &kept.local);
        kept_second = real.tv_sec;
    }
    // A leap second (tm_sec 60) is counted as the last second of the minute.
    int seconds = kept.local.tm_sec > 59 ? 59 : kept.local.tm_sec;
    kept.of_day =
        static_cast<uint32_t>(((kept.local.tm_hour * 60 + kept.local.tm_min) * 60 + seconds) * 100 +
                              real.tv_nsec / kNanosecondsPerHundredth);
    return kept;
}

}  // namespace

uint32_t clock_hundredths() {
    if (virtual_clock.on) return virtual_clock.hundredths;
    return host_now().of_day;
}

DosTime dos_get_time() {
    static DosTime last_time{};
    service_point();
    uint32_t now = clock_hundredths();
    // The same hundredth as last time: the program is waiting on the clock.
    if (now == last_reading) {
        note_idle();
        return last_time;
    }
    last_reading = now;
    last_time = DosTime{static_cast<uint8_t>(now / 360'000), static_cast<uint8_t>(now / 6000 % 60),
                        static_cast<uint8_t>(now / 100 % 60), static_cast<uint8_t>(now % 100)};
    return last_time;
}

DosDate dos_get_date() {
    service_point();
    if (virtual_clock.on) return virtual_clock.date;
    const Reading& r = host_now();
    return DosDate{static_cast<uint16_t>(r.local.tm_year + 1900),
                   static_cast<uint8_t>(r.local.tm_mon + 1), static_cast<uint8_t>(r.local.tm_mday),
                   static_cast<uint8_t>(r.local.tm_wday)};
}

uint64_t clock_monotonic_hundredths() {
    if (virtual_clock.on) return virtual_clock.monotonic;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 100 + static_cast<uint64_t>(ts.tv_nsec / 10'000'000);
}

void clock_use_virtual(uint32_t hundredths_since_midnight, DosDate date) {
    virtual_clock.on = true;
    virtual_clock.hundredths = hundredths_since_midnight % kHundredthsPerDay;
    virtual_clock.date = date;
    virtual_clock.date.day_of_week = weekday(date.year, date.month, date.day);
    last_reading = UINT32_MAX;
}

uint32_t clock_hundredths_begun() {
    if (virtual_clock.on || !ticker_started()) return 0;
    return hundredths_begun.load(std::memory_order_acquire);
}

int clock_sleep_begins(uint32_t hundredths) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long into_hundredth_us = now.tv_nsec / 1000 % 10000;
    if (hundredths == 0) hundredths = 1;
    if (!virtual_clock.on && ticker_started()) {
        sleep_ends_in = hundredth_of(now) + hundredths;
        // Past the hundredth after the one the sleep ends in: the sleep counts that.
        arm_ticker(now, static_cast<long>(hundredths));
    }
    return static_cast<int>((10000 * hundredths - into_hundredth_us + 999) / 1000);
}

void clock_sleep_ended() {
    reading_kept = false;
    if (virtual_clock.on || !ticker_started()) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    count_hundredths(now);
    // Woken early: the ticker counts the next hundredth, should no sleep come first.
    if (hundredth_of(now) < sleep_ends_in) arm_ticker(now, 0);
}

void clock_use_real() {
    virtual_clock.on = false;
    last_reading = UINT32_MAX;
}

bool clock_is_virtual() {
    return virtual_clock.on;
}

void clock_advance(uint32_t hundredths) {
    if (!virtual_clock.on) return;
    virtual_clock.monotonic += hundredths;
    uint64_t t = uint64_t{virtual_clock.hundredths} + hundredths;
    while (t >= kHundredthsPerDay) {
        t -= kHundredthsPerDay;
        next_day(&virtual_clock.date);
    }
    virtual_clock.hundredths = static_cast<uint32_t>(t);
}

}  // namespace platform
