// The modem's command interpreter: the chip's bytes (AT command lines, data,
// escapes) mixed with time passing, DTR and what the line reports of calls,
// each only where the line could report it. Checked after every step: the
// settings stay in their ranges, the command line within its bound, a
// request is one the line can carry out (a dial names a target or is
// refused by the phone-book lookup cleanly), and what the chip is told
// stays bounded.
#include "platform/modem.h"

#include <string>

#include "fuzz/support/checks.h"

namespace {

using namespace platform;

constexpr char kPhoneBook[] =
    "# numbers the tests dial\n"
    "5551234 127.0.0.1:2323 telnet\n"
    "555-9999 bbs.example raw\n"
    "1 [::1]:23\n";

// Bytes that stand for something other than a byte from the chip.
constexpr uint8_t kTimePasses = 0xF0;  // the next byte: hundredths that pass
constexpr uint8_t kLineEvent = 0xF1;   // the next byte: what the line reports
constexpr uint8_t kDtr = 0xF2;         // the next byte: DTR up (odd) or down

void check_state(const Modem& m) {
    fuzzing::check(m.x_level <= 4, "X0-X4");
    fuzzing::check(m.carrier_mode <= 1, "&C0-&C1");
    fuzzing::check(m.dtr_mode <= 3, "&D0-&D3");
    for (int r = 3; r <= 5; ++r) fuzzing::check(m.s[r] <= 127, "S3-S5 are characters");
    fuzzing::check(m.line.size() <= kModemLineLength + 2, "the command line is bounded");
    fuzzing::check(m.mode != ModemMode::online || m.call_up, "online only on a call");
    fuzzing::check(m.to_chip.size() < 64 * 1024, "what the chip is told stays bounded");
}

// The line takes the modem's request as line_modem.cpp does; the outcome of
// a dial or an answer is reported later, by a line event.
struct Line {
    bool dialling = false;
    bool answering = false;
};

void take_request(Modem* m, Line* line) {
    ModemRequest request = m->request;
    m->request = ModemRequest::none;
    switch (request) {
        case ModemRequest::dial: {
            fuzzing::check(!m->dial.empty(), "a dial names what it dials");
            DialTarget target;
            if (modem_dial_target(m->dial, kPhoneBook, &target)) {
                fuzzing::check(!target.host.empty(), "a dial target has a host");
                fuzzing::check(!target.port.empty(), "a dial target has a port");
            }
            line->dialling = true;
            break;
        }
        case ModemRequest::answer:
            line->answering = true;
            break;
        case ModemRequest::hang_up:
            line->dialling = line->answering = false;
            break;
        case ModemRequest::none:
            break;
    }
}

void line_event(Modem* m, Line* line, uint8_t which, uint64_t now) {
    bool making = line->dialling || line->answering;
    switch (which % 6) {
        case 0:
            if (making && m->mode == ModemMode::dialling) {
                modem_call_made(m, now);
                line->dialling = line->answering = false;
            }
            break;
        case 1:
            if (making && m->mode == ModemMode::dialling) {
                modem_call_failed(m, which & 8 ? ModemResult::busy : ModemResult::no_carrier);
                line->dialling = line->answering = false;
            }
            break;
        case 2:
            if (m->call_up) modem_call_ended(m);
            break;
        case 3:
            if (m->can_answer && !modem_busy(m)) modem_caller_waits(m, now);
            break;
        case 4:
            if (m->ringing) modem_caller_left(m);
            break;
        default:
            m->to_chip.clear();  // the chip took what it was told
            m->to_net.clear();
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return -1;
    Modem m;
    modem_reset(&m);
    // The first byte chooses a modem that answers callers (LISTEN) or not.
    m.can_answer = size > 0 && (data[0] & 1);
    uint64_t now = 1000;
    modem_set_dtr(&m, true, now);
    Line line;
    for (size_t i = size > 0 ? 1 : 0; i < size; ++i) {
        uint8_t b = data[i];
        bool has_next = i + 1 < size;
        if (b == kTimePasses && has_next) {
            now += data[++i];
            modem_tick(&m, now);
        } else if (b == kLineEvent && has_next) {
            line_event(&m, &line, data[++i], now);
        } else if (b == kDtr && has_next) {
            modem_set_dtr(&m, data[++i] & 1, now);
        } else {
            modem_from_chip(&m, b, now);
            ++now;
        }
        if (modem_timing(&m)) modem_tick(&m, now);
        take_request(&m, &line);
        check_state(m);
        if (m.to_chip.size() > 4096) m.to_chip.clear();
        m.to_net.clear();
    }
    return 0;
}
