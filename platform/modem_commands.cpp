// The AT commands of one command line, run left to right: settings change
// as they are read, the first bad command ends the line with ERROR, and a
// line whose commands say nothing themselves ends with OK.
#include <cctype>
#include <cstdio>
#include <string>

#include "platform/modem.h"

namespace platform::detail {

namespace {

// Register values that are characters (S3, S4, S5) stay within ASCII.
constexpr int kLastCharacterValue = 127;
constexpr int kLastValue = 255;

// Reads the command line.
struct Reader {
    const std::string& text;
    size_t at = 0;
    bool done() const { return at >= text.size(); }
    char next() { return static_cast<char>(std::toupper(static_cast<unsigned char>(text[at++]))); }
    bool peek_digit() const {
        return !done() && std::isdigit(static_cast<unsigned char>(text[at]));
    }
    // A number after a command (none: 0); more digits than any value has
    // stay too large, never wrap.
    int number() {
        int value = 0;
        while (peek_digit()) {
            value = value * 10 + (text[at++] - '0');
            if (value > 9999) value = 9999;
        }
        return value;
    }
};

// A setting that takes 0-`highest`; false when the number is out of range.
bool setting(Reader* r, int highest, uint8_t* value) {
    int n = r->number();
    if (n > highest) return false;
    *value = static_cast<uint8_t>(n);
    return true;
}

bool flag(Reader* r, bool* value) {
    uint8_t n = 0;
    if (!setting(r, 1, &n)) return false;
    *value = n != 0;
    return true;
}

// Sn=v, Sn? (and a bare Sn, which only names the register); false when
// the register or the value is out of range.
bool s_register(Modem* m, Reader* r) {
    if (!r->peek_digit()) return false;
    int n = r->number();
    if (n >= kModemRegisters) return false;
    if (r->done()) return true;
    char c = r->text[r->at];
    if (c == '?') {
        ++r->at;
        char digits[4];
        std::snprintf(digits, sizeof digits, "%03d", m->s[n]);
        std::string crlf{static_cast<char>(m->s[3]), static_cast<char>(m->s[4])};
        if (!m->quiet) m->to_chip += (m->verbose ? crlf : std::string()) + digits + crlf;
        return true;
    }
    if (c != '=') return true;
    ++r->at;
    int value = r->number();
    bool character = n >= 3 && n <= 5;
    if (value > (character ? kLastCharacterValue : kLastValue)) return false;
    m->s[n] = static_cast<uint8_t>(value);
    return true;
}

// The dial string: the rest of the line, T or P left out, blanks dropped.
std::string dial_string(Reader* r) {
    std::string dial;
    if (!r->done() && (std::toupper(static_cast<unsigned char>(r->text[r->at])) == 'T' ||
                       std::toupper(static_cast<unsigned char>(r->text[r->at])) == 'P'))
        ++r->at;
    for (; !r->done(); ++r->at)
        if (r->text[r->at] != ' ') dial.push_back(r->text[r->at]);
    return dial;
}

}  // namespace

void modem_run_line(Modem* m, const std::string& commands, uint64_t now) {
    Reader r{commands};
    uint8_t unused = 0;
    while (!r.done()) {
        bool ok = true;
        switch (r.next()) {
            case ' ':
                break;
            case 'E':
                ok = flag(&r, &m->echo);
                break;
            case 'V':
                ok = flag(&r, &m->verbose);
                break;
            case 'Q':
                ok = flag(&r, &m->quiet);
                break;
            case 'X':
                ok = setting(&r, 4, &m->x_level);
                break;
            case 'M':  // the speaker: there is none
                ok = setting(&r, 2, &unused);
                break;
            case 'L':  // its volume
                ok = setting(&r, 3, &unused);
                break;
            case 'H':
                ok = setting(&r, 0, &unused);
                if (ok) modem_hang_up(m);
                break;
            case 'Z':
                ok = setting(&r, 0, &unused);
                if (!ok) break;
                modem_hang_up(m);
                modem_factory(m);
                modem_result(m, ModemResult::ok);
                return;  // the rest of the line is not for the reset modem
            case 'S':
                ok = s_register(m, &r);
                break;
            case '&':
                if (r.done()) {
                    ok = false;
                    break;
                }
                switch (r.next()) {
                    case 'C':
                        ok = setting(&r, 1, &m->carrier_mode);
                        break;
                    case 'D':
                        ok = setting(&r, 3, &m->dtr_mode);
                        break;
                    case 'F':
                        ok = setting(&r, 0, &unused);
                        if (ok) modem_factory(m);
                        break;
                    default:
                        ok = false;
                        break;
                }
                break;
            case 'O':
                ok = setting(&r, 1, &unused);
                if (!ok) break;
                if (!m->call_up) {
                    modem_result(m, ModemResult::no_carrier);
                    return;
                }
                m->mode = ModemMode::online;
                m->pluses = 0;
                m->last_from_chip = now;
                modem_result(m, ModemResult::connect);
                return;
            case 'A':
                ok = !m->call_up;
                if (!ok) break;
                if (!m->can_answer || !m->ringing) {
                    modem_result(m, ModemResult::no_carrier);
                    return;
                }
                modem_answer(m, now);
                return;
            case 'D': {
                if (m->call_up) {
                    ok = false;
                    break;
                }
                std::string dial = dial_string(&r);
                if (dial.empty()) {
                    ok = false;
                    break;
                }
                m->ringing = false;
                m->dial = dial;
                m->mode = ModemMode::dialling;
                m->dial_began = now;
                m->request = ModemRequest::dial;
                return;
            }
            default:
                ok = false;
                break;
        }
        if (!ok) {
            modem_result(m, ModemResult::error);
            return;
        }
    }
    modem_result(m, ModemResult::ok);
}

}  // namespace platform::detail
