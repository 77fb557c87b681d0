#include "zemlar2/autopilot/wait_loop.h"

#include <cstring>

#include "platform/idle.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/screen/status_line.h"
#include "zemlar2/screen/text.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/serial/time_base.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/display.h"
#include "zemlar2/terminal/printer.h"
#include "zemlar2/terminal/send_file.h"
#include "zemlar2/terminal/terminal_mode.h"

namespace zemlar2 {

namespace {

// Marks a word that has no line index or ring position in it yet; the first call of a test that
// uses the word fills it in.
constexpr uint16_t kFirstCall = 0xFFFF;
constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;

uint16_t cursor_line_index() {
    const SessionImage& s = session();
    return static_cast<uint16_t>(s.screen_top + s.cursor_row);
}

// Counts changes of line between calls, not lines passed: a jump over three lines takes 1 off the
// count. With count 2, going from index 5 to 6 and then to 7 meets the test. The count in the
// WaitTest is used up and must be set again for another wait.
uint16_t new_lines(WaitTest& t, uint16_t& word) {
    const uint16_t index = cursor_line_index();
    if (word == kFirstCall) {
        word = index;
    } else if (index != word) {
        word = index;
        if (t.count > 0) --t.count;
    }
    return t.count == 0;
}

uint16_t line_holds_text(const WaitTest& t) {
    return screen_line_holds(cursor_line_index(), t.text);
}

// Compares with the ring position of the first call, so bytes that were already queued when the
// wait began do not count.
uint16_t something_arrived(uint16_t& word) {
    const uint16_t in = session().remote_input.in;
    if (word == kFirstCall) {
        word = in;
        return 0;
    }
    return in != word;
}

// Each move of the ring position restarts the mark, and so does the first call, so silence before
// the wait is not counted. With count 3 the test is met once more than 30 tenths have passed.
uint16_t quiet(WaitTest& t, uint16_t& word) {
    const uint16_t in = session().remote_input.in;
    if (word == kFirstCall || in != word) {
        word = in;
        t.quiet_mark = time_of_day_hundredths();
    }
    return tenths_since(t.quiet_mark) > int32_t{t.count} * 10;
}

// Holds the processor while it watches the carrier.
uint16_t carrier_held(const WaitTest& t) {
    // With count 2 the carrier must stay for more than 21 tenths. Until this returns, the line is
    // not served and ESC is not read.
    const uint32_t start = time_of_day_hundredths();
    while (tenths_since(start) <= int32_t{t.count} * 10 + 1)
        if (!carrier_present()) return 0;
    return 1;
}

uint16_t run_test(WaitTest& t, uint16_t& word) {
    const SessionImage& s = session();
    switch (t.kind) {
        case WaitKind::new_lines:
            return new_lines(t, word);
        case WaitKind::line_holds_text:
            return line_holds_text(t);
        case WaitKind::something_arrived:
            return something_arrived(word);
        case WaitKind::quiet:
            return quiet(t, word);
        case WaitKind::not_sending:
            return s.sending == 0;
        case WaitKind::carrier_held:
            return carrier_held(t);
        case WaitKind::key_queue_empty:
            return !ring_not_empty(s.key_queue);
        case WaitKind::never:
        default:
            return 0;
    }
}

// What a pass of the loop does when nothing was received; when the
// connect clock next has something to do.
uint32_t serve_line() {
    SessionImage& s = session();
    check_buffer_levels();
    if (s.status_line_dirty) draw_status_line(0);
    const uint32_t clock_due = update_connect_clock();
    uint8_t key = 0;
    if (s.sending) {
        send_file_step();
    } else if (ring_get(s.key_queue, &key)) {
        type_to_remote(key);
    }
    return clock_due;
}

// The earlier of two times of day that the machine's quiet takes, seen
// from now (either may be one of its two markers).
uint32_t sooner(uint32_t a, uint32_t b) {
    if (a == platform::kQuietNoTime || b == platform::kQuietNoTime) return platform::kQuietNoTime;
    if (a == platform::kQuietAnyTime) return b;
    if (b == platform::kQuietAnyTime) return a;
    const uint32_t now = time_of_day_hundredths();
    auto ahead = [now](uint32_t t) { return (t + kHundredthsPerDay - now) % kHundredthsPerDay; };
    return ahead(a) <= ahead(b) ? a : b;
}

// Until when a pass of the loop that found nothing finds nothing new
// unless input comes: the next second of its count, the time its test
// looks at, the connect clock's next step.
uint32_t quiet_until(const WaitTest& t, uint32_t mark, uint32_t clock_due) {
    if (session().sending || t.kind == WaitKind::carrier_held) return platform::kQuietNoTime;
    // tenths_since(mark) > 10 from the eleventh tenth on.
    uint32_t due = sooner(clock_due, (mark + 110) % kHundredthsPerDay);
    if (t.kind == WaitKind::quiet)
        due = sooner(due, (t.quiet_mark + (uint32_t{t.count} * 10 + 1) * 10) % kHundredthsPerDay);
    return due;
}

}  // namespace

uint16_t wait_until(uint16_t seconds, WaitTest& test) {
    SessionImage& s = session();
    uint16_t word = kFirstCall;
    uint32_t mark = time_of_day_hundredths();
    bool told = false;
    for (;;) {
        const uint16_t result = run_test(test, word);
        if (result != 0) return result;
        if (seconds == 0) return 0;
        // Only a wait that waits is told: a test met at once is no pause.
        if (!told) {
            tell_run_waits();
            told = true;
        }
        if (read_key_for_escape() == kEsc) return 0;
        uint8_t byte = 0;
        if (ring_get(s.remote_input, &byte)) {
            show_received(byte);
            // The levels are looked at with every byte too: a remote that
            // keeps the buffer from running dry would else never be held,
            // and overrun it.
            check_buffer_levels();
            continue;
        }
        const uint32_t clock_due = serve_line();
        printer_step();
        if (tenths_since(mark) > 10) {
            --seconds;
            mark += 100;
        }
        // An idle wait sleeps until then, not a hundredth at a time.
        quiet_until_clock_due(quiet_until(test, mark, clock_due));
    }
}

void type_to_remote(uint8_t byte) {
    // A byte that could not be sent is not shown either.
    if (!send_char(byte) || settings().full_duplex) return;
    show_local(byte);
    if (byte == kCr && !settings().append_lf) show_local(kLf);
}

bool screen_line_holds(int index, const char* text) {
    char line[kScreenLineBytes];
    screen_copy_text(index, line);
    if (find_pattern(line, text) < 0) return false;
    // The match still counts when the file gives parameter 9 no slot; only the copy is left out.
    if (char* slot = parameter_slot(9)) std::strcpy(slot, line);
    return true;
}

// Unlike serve_line, this neither steps the send file nor takes a key from the queue, so
// sound_alarm can still find the key that ends it.
void keep_line_served() {
    printer_step();
    update_connect_clock();
    check_buffer_levels();
}

}  // namespace zemlar2
