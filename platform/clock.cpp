// The clock: host local time, or a virtual clock that moves only when told.
#include "platform/clock.h"

#include <ctime>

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

struct Reading {
    tm local;
    uint8_t hundredths;
};

Reading host_now() {
    // The local time of a second is worked out once: the program reads the
    // clock in every pass of its busy loops.
    static time_t converted_second = -1;
    static tm converted{};
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec != converted_second) {
        localtime_r(&ts.tv_sec, &converted);
        converted_second = ts.tv_sec;
    }
    Reading r{};
    r.local = converted;
    r.hundredths = static_cast<uint8_t>(ts.tv_nsec / 10'000'000);
    return r;
}

}  // namespace

uint32_t clock_hundredths() {
    if (virtual_clock.on) return virtual_clock.hundredths;
    Reading r = host_now();
    // A leap second (tm_sec 60) is counted as the last second of the minute.
    int seconds = r.local.tm_sec > 59 ? 59 : r.local.tm_sec;
    return static_cast<uint32_t>(((r.local.tm_hour * 60 + r.local.tm_min) * 60 + seconds) * 100 +
                                 r.hundredths);
}

DosTime dos_get_time() {
    service_point();
    uint32_t now = clock_hundredths();
    // The same hundredth as last time: the program is waiting on the clock.
    if (now == last_reading) note_idle();
    last_reading = now;
    return DosTime{static_cast<uint8_t>(now / 360'000), static_cast<uint8_t>(now / 6000 % 60),
                   static_cast<uint8_t>(now / 100 % 60), static_cast<uint8_t>(now % 100)};
}

DosDate dos_get_date() {
    service_point();
    if (virtual_clock.on) return virtual_clock.date;
    Reading r = host_now();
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
