// The modem's modes and timing: the command line as it is typed, the
// escape from online mode, the dial time-out, rings and DTR.
#include "platform/modem.h"

#include <cctype>

namespace platform {

namespace {

// Runs a Hayes-type modem as a state machine without touching a socket: chip bytes and clock times
// come in, and replies, call data and hang-up or answer requests are left in to_chip, to_net and
// request. modem_from_chip routes a byte by mode to the command line, to the call, or to giving up
// a dial. modem_tick settles what passing time decides, so it has to be called regularly. Times
// are hundredths that must not run backwards, since the unsigned differences would wrap. The call
// is tracked apart from the mode: after the escape, commands are taken while call_up stays true.
constexpr uint8_t kLastAsciiRegisterValue = 127;

bool is_letter(uint8_t byte, char upper) {
    return std::toupper(byte) == upper;
}

// Guard time of the escape in hundredths (S12 counts fiftieths).
uint64_t guard(const Modem* m) {
    // The default S12 of 50 gives 100 hundredths, one second.
    return uint64_t{m->s[12]} * 2;
}

// Held escape characters turned out to be data.
void release_pluses(Modem* m) {
    m->to_net.append(static_cast<size_t>(m->pluses), static_cast<char>(m->s[2]));
    m->pluses = 0;
}

// A character of a command line; the line runs at S3.
void command_byte(Modem* m, uint8_t byte, uint64_t now) {
    if (m->echo) m->to_chip.push_back(static_cast<char>(byte));
    // The line holds its prefix in capitals, and its length tells how far the prefix has come:
    // empty, "A", then "AT" with the commands behind it.
    if (m->line.empty()) {
        if (is_letter(byte, 'A')) m->line.assign(1, 'A');
        return;
    }
    if (m->line.size() == 1) {
        // A/ repeats the last command line at once, without waiting for S3.
        if (byte == '/') {
            m->line.clear();
            if (m->echo) m->to_chip.push_back(static_cast<char>(m->s[3]));
            detail::modem_run_line(m, m->last_line, now);
        } else if (is_letter(byte, 'T')) {
            m->line.push_back('T');
            m->line_too_long = false;
        } else if (!is_letter(byte, 'A')) {
            // A second A keeps the prefix alive, so "AAT" still starts a line; other characters
            // start over.
            m->line.clear();
        }
        return;
    }
    // S3 and S5 are compared before the control character filter below, which would otherwise
    // swallow their defaults, 13 and 8.
    if (byte == m->s[3]) {
        std::string commands = m->line.substr(2);
        bool too_long = m->line_too_long;
        m->line.clear();
        m->line_too_long = false;
        if (too_long) {
            detail::modem_result(m, ModemResult::error);
            return;
        }
        // A line refused as too long does not get here, so A/ still repeats the one before it.
        m->last_line = commands;
        detail::modem_run_line(m, commands, now);
        return;
    }
    if (byte == m->s[5]) {
        // This can eat into the prefix: "AT" becomes "A", and a T is needed again.
        m->line.pop_back();
        return;
    }
    // Line feeds and other control characters are no part of a command.
    if (byte < ' ' || byte == 0x7F) return;
    // The two prefix characters do not count. Excess characters are dropped, so the flag stays set
    // even if backspaces shorten the line, and S3 answers ERROR.
    if (m->line.size() - 2 >= kModemLineLength)
        m->line_too_long = true;
    else
        m->line.push_back(static_cast<char>(byte));
}

// A byte of data online; escape characters framed by silence are held back.
void online_byte(Modem* m, uint8_t byte, uint64_t now) {
    // An S2 above 127 turns the escape off.
    bool escape_char = m->s[2] <= kLastAsciiRegisterValue && byte == m->s[2];
    uint64_t silence = now - m->last_from_chip;
    m->last_from_chip = now;
    // The second and third escape characters must each follow the previous one within the guard
    // time. A fourth character, or any other byte, releases the held ones as data ahead of itself.
    if (m->pluses > 0 && m->pluses < 3 && escape_char && now - m->plus_at < guard(m)) {
        ++m->pluses;
        m->plus_at = now;
        return;
    }
    if (m->pluses > 0) {
        release_pluses(m);
    } else if (escape_char && silence >= guard(m)) {
        m->pluses = 1;
        m->plus_at = now;
        return;
    }
    m->to_net.push_back(static_cast<char>(byte));
}

}  // namespace

namespace detail {

// Sets registers and settings only; mode, call and DTR state stay as they are.
void modem_factory(Modem* m) {
    static constexpr uint8_t kDefaults[13] = {0, 0, 43, 13, 10, 8, 2, 50, 2, 6, 14, 95, 50};
    for (int i = 0; i < kModemRegisters; ++i) m->s[i] = i < 13 ? kDefaults[i] : 0;
    m->echo = true;
    m->verbose = true;
    m->quiet = false;
    m->x_level = 4;
    m->carrier_mode = 1;
    m->dtr_mode = 2;
}

void modem_result(Modem* m, ModemResult result) {
    if (m->quiet) return;
    // Results the X level does not tell apart fall back on NO CARRIER.
    if ((result == ModemResult::busy && m->x_level < 3) ||
        (result == ModemResult::no_dialtone && (m->x_level < 2 || m->x_level == 3)))
        result = ModemResult::no_carrier;
    char cr = static_cast<char>(m->s[3]), lf = static_cast<char>(m->s[4]);
    if (!m->verbose) {
        m->to_chip += std::to_string(static_cast<int>(result));
        m->to_chip.push_back(cr);
        return;
    }
    // Indexed by the numeric result code, so the order must match ModemResult.
    static const char* const kWords[] = {"OK", "CONNECT",     "RING", "NO CARRIER", "ERROR",
                                         "",   "NO DIALTONE", "BUSY", "NO ANSWER"};
    m->to_chip.push_back(cr);
    m->to_chip.push_back(lf);
    m->to_chip.append(kWords[static_cast<int>(result)]);
    if (result == ModemResult::connect && m->x_level >= 1 && m->rate > 0)
        m->to_chip.append(" ").append(std::to_string(m->rate));
    m->to_chip.push_back(cr);
    m->to_chip.push_back(lf);
}

// Sends no result; callers report one where it is wanted. The request depends on the old call_up
// and mode, so it is set before they are cleared.
void modem_hang_up(Modem* m) {
    if (m->call_up || m->mode == ModemMode::dialling) m->request = ModemRequest::hang_up;
    m->call_up = false;
    m->mode = ModemMode::command;
    m->pluses = 0;
}

// Answering shares the dialling mode, so the S7 time-out and a typed key end it just as they end a
// dial.
void modem_answer(Modem* m, uint64_t now) {
    m->ringing = false;
    m->s[1] = 0;
    m->mode = ModemMode::dialling;
    m->dial_began = now;
    m->request = ModemRequest::answer;
}

}  // namespace detail

// Clears the call state and any waiting request too; what survives is can_answer, the DTR level
// and the rate.
void modem_reset(Modem* m) {
    bool can_answer = m->can_answer, dtr = m->dtr;
    int rate = m->rate;
    *m = Modem{};
    detail::modem_factory(m);
    m->can_answer = can_answer;
    m->dtr = dtr;
    m->rate = rate;
}

void modem_from_chip(Modem* m, uint8_t byte, uint64_t now) {
    switch (m->mode) {
        case ModemMode::command:
            command_byte(m, byte, now);
            break;
        case ModemMode::dialling:
            // A key typed while the modem dials or answers gives up the call.
            detail::modem_hang_up(m);
            detail::modem_result(m, ModemResult::no_carrier);
            break;
        case ModemMode::online:
            online_byte(m, byte, now);
            break;
    }
}

void modem_tick(Modem* m, uint64_t now) {
    if (m->mode == ModemMode::online && m->pluses > 0 && now - m->plus_at >= guard(m)) {
        // Fewer than three were data after all. Three followed by a full guard time are the
        // escape, and are dropped rather than sent to the remote.
        if (m->pluses < 3) {
            release_pluses(m);
        } else {
            m->pluses = 0;
            m->mode = ModemMode::command;
            detail::modem_result(m, ModemResult::ok);
        }
    }
    // S7 counts seconds: the default 50 allows 5000 hundredths.
    if (m->mode == ModemMode::dialling && now - m->dial_began >= uint64_t{m->s[7]} * 100) {
        detail::modem_hang_up(m);
        detail::modem_result(m, ModemResult::no_carrier);
    }
    if (m->ringing && now >= m->next_ring) {
        m->next_ring = now + kModemRingHundredths;
        // Stops at 255, as a wrap to 0 would restart the ring count. With S0 at 2 the second ring
        // answers; with S0 at 0 none does.
        if (m->s[1] < 255) ++m->s[1];
        detail::modem_result(m, ModemResult::ring);
        // A modem whose DTR is low does not answer.
        if (m->s[0] > 0 && m->s[1] >= m->s[0] && m->dtr && m->mode == ModemMode::command &&
            !m->call_up)
            detail::modem_answer(m, now);
    }
    // Clearing dtr_fell makes a long drop act once; a shorter one is cancelled by modem_set_dtr.
    if (m->dtr_fell && now - m->dtr_low_since > kModemDtrHundredths) {
        m->dtr_fell = false;
        switch (m->dtr_mode) {
            case 1:
                if (m->mode == ModemMode::online) {
                    m->mode = ModemMode::command;
                    m->pluses = 0;
                    detail::modem_result(m, ModemResult::ok);
                }
                break;
            case 2:
                if (m->call_up || m->mode == ModemMode::dialling) {
                    detail::modem_hang_up(m);
                    detail::modem_result(m, ModemResult::no_carrier);
                }
                break;
            case 3:
                detail::modem_hang_up(m);
                // Puts dtr_mode back to 2 as well, so the next drop is handled by that case.
                detail::modem_factory(m);
                break;
            default:
                break;
        }
    }
}

void modem_set_dtr(Modem* m, bool up, uint64_t now) {
    // Only the falling edge starts the clock, so repeated calls with DTR low do not postpone the
    // hang-up.
    if (m->dtr && !up) {
        m->dtr_fell = true;
        m->dtr_low_since = now;
    }
    if (up) m->dtr_fell = false;
    m->dtr = up;
}

bool modem_timing(const Modem* m) {
    return m->pluses > 0 || m->mode == ModemMode::dialling || m->ringing || m->dtr_fell;
}

bool modem_dcd(const Modem* m) {
    return m->carrier_mode == 0 || m->call_up;
}

bool modem_busy(const Modem* m) {
    return m->call_up || m->ringing || m->mode == ModemMode::dialling;
}

void modem_call_made(Modem* m, uint64_t now) {
    m->call_up = true;
    m->mode = ModemMode::online;
    m->pluses = 0;
    // Silence before the escape counts from the connect.
    m->last_from_chip = now;
    detail::modem_result(m, ModemResult::connect);
}

void modem_call_failed(Modem* m, ModemResult why) {
    m->mode = ModemMode::command;
    detail::modem_result(m, why);
}

void modem_call_ended(Modem* m) {
    // After modem_hang_up the call is already down, so its closing brings no second NO CARRIER.
    if (!m->call_up) return;
    m->call_up = false;
    m->mode = ModemMode::command;
    m->pluses = 0;
    detail::modem_result(m, ModemResult::no_carrier);
}

void modem_caller_waits(Modem* m, uint64_t now) {
    m->ringing = true;
    m->s[1] = 0;
    // The first ring is due at the next tick.
    m->next_ring = now;
}

void modem_caller_left(Modem* m) {
    m->ringing = false;
    m->s[1] = 0;
    // An answer under way has nobody left to answer.
    if (m->mode == ModemMode::dialling && m->request == ModemRequest::answer) {
        m->request = ModemRequest::none;
        modem_call_failed(m, ModemResult::no_carrier);
    }
}

}  // namespace platform
