// The machine's clock: DOS time and date (INT 21h 2Ch and 2Ah) read from the
// host's local time, or from a virtual clock that only moves when the program
// waits, so that tests of long time-outs run in milliseconds and repeatably.
#pragma once

#include <cstdint>

namespace platform {

// DOS get-time answer (function 2Ch).
struct DosTime {
    uint8_t hours;       // 0-23
    uint8_t minutes;     // 0-59
    uint8_t seconds;     // 0-59
    uint8_t hundredths;  // 0-99
};

// DOS get-date answer (function 2Ah).
struct DosDate {
    uint16_t year;        // 1980-2099
    uint8_t month;        // 1-12
    uint8_t day;          // 1-31
    uint8_t day_of_week;  // 0 = Sunday
};

constexpr uint32_t kHundredthsPerDay = 8'640'000;

// INT 21h function 2Ch. A service point.
DosTime dos_get_time();
// INT 21h function 2Ah. A service point.
DosDate dos_get_date();

// Hundredths of a second since midnight of the current clock, no service point.
uint32_t clock_hundredths();
// Hundredths of a second since an arbitrary start; never goes back (for
// platform internals such as the lone-Esc time-out).
uint64_t clock_monotonic_hundredths();

// How many hundredths of the host clock have begun since the machine
// started counting them (cheap; 0 all along on the virtual clock).
uint32_t clock_hundredths_begun();
// The machine is about to sleep until the start of the hundredth of the host
// clock that lies `hundredths` ahead (1: the next one): holds the ticker off
// meanwhile and gives the milliseconds to sleep.
int clock_sleep_begins(uint32_t hundredths = 1);
// The machine woke (from that sleep or earlier): counts the hundredths begun
// meanwhile, and the next reading asks the host.
void clock_sleep_ended();

// Switch to the virtual clock, set to the given time of day and date.
void clock_use_virtual(uint32_t hundredths_since_midnight, DosDate date);
// Switch back to the host clock.
void clock_use_real();
bool clock_is_virtual();
// Move the virtual clock forward (across midnight and into the next date).
void clock_advance(uint32_t hundredths);

}  // namespace platform
