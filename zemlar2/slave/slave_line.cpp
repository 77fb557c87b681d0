// Slave mode's side of the line: characters from the caller or the local
// keyboard, the echoed command line, output to both, the listing pause and
// the idle limit.
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/keyboard.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/serial/time_base.h"
#include "zemlar2/slave/slave_mode.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/printer.h"
#include "zemlar2/terminal/terminal_mode.h"

namespace zemlar2 {

namespace {

constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kDelete = 0x7F;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kControlC = 0x03;
constexpr uint8_t kControlS = 0x13;
constexpr uint8_t kControlQ = 0x11;
constexpr uint32_t kTenthsPerMinute = 600;

SlaveState& state() {
    return statics().slave;
}

void print_sink(uint8_t byte, void*) {
    show_received(byte);
}

// What every wait for the caller does meanwhile: the printer, the clock,
// and the buffer levels, so that a caller who floods is held back.
void serve_line() {
    printer_step();
    update_connect_clock();
    check_buffer_levels();
}

}  // namespace

void slave_begin(uint16_t minutes) {
    state().idle_limit = uint32_t{minutes} * kTenthsPerMinute;
    slave_activity();
}

void slave_activity() {
    state().last_activity = time_of_day_hundredths();
}

bool slave_next_char(uint8_t& into) {
    SessionImage& s = session();
    poll_keyboard();
    // A caller who hung up drives nothing: what his call left goes unread.
    drop_ended_call();
    if (!ring_get(s.key_queue, &into) && !ring_get(s.remote_input, &into)) return false;
    slave_activity();
    return true;
}

bool slave_alive() {
    const SlaveState& st = state();
    if (st.idle_limit == 0) return true;
    if (!carrier_present()) return false;
    return static_cast<uint32_t>(tenths_since(st.last_activity)) < st.idle_limit;
}

bool slave_read_line(char* buffer, int max) {
    int length = 0;
    buffer[0] = 0;
    // A caller who comes on the line while we wait gets a prompt of his own:
    // the one before his call went to nobody.
    // A call that ended and the next one answered at once show no drop
    // of the carrier: the end itself counts then.
    bool carrier = carrier_present();
    const uint8_t calls_ended = statics().port.calls_ended;
    for (;;) {
        uint8_t c = 0;
        while (!slave_next_char(c)) {
            serve_line();
            if (!slave_alive()) return false;
            if (!carrier && carrier_present()) return false;
            if (statics().port.calls_ended != calls_ended) return false;
            carrier = carrier_present();
        }
        c &= 0x7F;
        if (c == kBackspace || c == kDelete) {
            if (length > 0) {
                show_received(kBackspace);
                show_received(' ');
                show_received(kBackspace);
                buffer[--length] = 0;
            }
        } else if (c == kEscape) {
            return false;
        } else if (c == kCr) {
            show_received(kCr);
            return true;
        } else if (c == kBell) {
            console_out(kBell);
        } else if (c >= 0x20) {
            show_received(c);
            buffer[length++] = static_cast<char>(c);
            buffer[length] = 0;
        }
        if (length > max) {
            show_received(kCr);
            return true;
        }
    }
}

void slave_print_args(const char* format, const FormatArg* args, size_t count) {
    update_connect_clock();
    format_to(print_sink, nullptr, format, args, count);
}

SlavePause slave_pause() {
    uint8_t c = 0;
    if (!slave_next_char(c)) return SlavePause::go_on;
    c &= 0x7F;
    if (c == kControlC) return SlavePause::stopped;
    if (c != kControlS) return SlavePause::go_on;
    for (;;) {
        if (slave_next_char(c) && (c & 0x7F) == kControlQ) return SlavePause::go_on;
        serve_line();
        if (!slave_alive()) return SlavePause::caller_gone;
    }
}

bool slave_pause_check() {
    return slave_pause() == SlavePause::go_on;
}

}  // namespace zemlar2
