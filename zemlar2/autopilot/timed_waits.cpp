#include "zemlar2/autopilot/timed_waits.h"

#include "platform/console_feed.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/autopilot/wait_loop.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/keyboard.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/serial/time_base.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/display.h"
#include "zemlar2/terminal/printer.h"

namespace zemlar2 {

namespace {

constexpr uint8_t kReturn = 13;
constexpr uint8_t kBell = 7;
constexpr int32_t kAlarmTenths = 30;
constexpr uint16_t kAlarmSeconds = 3;

uint16_t count_down_until_key(uint16_t hours, uint16_t minutes) {
    // In 32 bits: a long delay must not come out short.
    uint32_t minutes_left = uint32_t{hours} * 60 + minutes;
    int seconds = 0;
    uint32_t mark = time_of_day_hundredths();
    for (;;) {
        if (minutes_left == 0 && seconds == 0) return 1;
        if (--seconds < 0) {
            --minutes_left;
            seconds = 59;
        }
        screen_printf("\r%2d:%02d:%02d ", static_cast<long long>(minutes_left / 60),
                      static_cast<long long>(minutes_left % 60), seconds);
        while (tenths_since(mark) < 10) {
            const uint8_t key = read_key_for_escape();
            if (key == kReturn || key == kEsc) return 0;
            keep_line_served();
        }
        // From the mark, not from now: the seconds do not drift.
        mark = (mark + 100) % kHundredthsPerDay;
    }
}

uint16_t ring_until_key(const char* text, uint16_t seconds) {
    screen_printf("%s", text);
    if (seconds < kAlarmSeconds) seconds = kAlarmSeconds;
    for (;;) {
        put_char(kBell);
        const uint32_t mark = time_of_day_hundredths();
        while (tenths_since(mark) < kAlarmTenths) {
            uint8_t key = 0;
            // A key typed ahead ends the alarm at once, and is used up.
            if (ring_get(session().key_queue, &key)) return 1;
            keep_line_served();
            (void)poll_keyboard();
        }
        seconds = static_cast<uint16_t>(seconds - kAlarmSeconds);
        if (seconds < kAlarmSeconds) return 0;
    }
}

}  // namespace

// The key that ends either is a keyboard prompt: with nobody at the keys
// the machine gives each its line.
uint16_t countdown_delay(uint16_t hours, uint16_t minutes) {
    platform::console_prompt_begins();
    const uint16_t result = count_down_until_key(hours, minutes);
    platform::console_prompt_ends();
    return result;
}

uint16_t sound_alarm(const char* text, uint16_t seconds) {
    platform::console_prompt_begins();
    const uint16_t result = ring_until_key(text, seconds);
    platform::console_prompt_ends();
    return result;
}

}  // namespace zemlar2
