// Line options (--port-a, --port-b, --usart) and opening a line by its name.
#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/lines.h"

namespace platform {

namespace {

// Turns option texts such as telnet:HOST:PORT into open lines for the emulated ports.
// lines_configure checks the syntax of each text and stores it in the shared config;
// lines_open_all later passes the stored texts to line_open, which picks the pty, tty, net, listen
// or modem opener by prefix. Options must therefore be given before lines_open_all, as storing one
// opens nothing. line_open checks its text again because callers can reach it without going
// through the options. Failures travel back as false plus a message in the caller's string.
constexpr int kDefaultUsartIrq = 7;

// Index 0 is port A, 1 port B and 2 the USART, the order LinePort values are cast to and from.
// usart_base means something only while usart is true.
struct Configuration {
    std::string line[kLinePorts] = {"none", "pty", "none"};
    bool named[kLinePorts] = {};  // given by an option, not a default
    bool usart = false;
    uint16_t usart_base = 0;
    int usart_irq = kDefaultUsartIrq;
};

Configuration config;

// Writes rest only on a match, so a chain of tests can share one string and a failed test leaves
// it alone.
bool starts_with(const std::string& s, const char* prefix, std::string* rest) {
    size_t n = std::char_traits<char>::length(prefix);
    if (s.compare(0, n, prefix) != 0) return false;
    *rest = s.substr(n);
    return true;
}

// A number must be a port; a name is a service the resolver knows.
bool valid_port(const std::string& line, const std::string& port, std::string* error) {
    // The length test comes first so that std::stoul never meets a number too long for it. Both
    // splitters refuse an empty port, so there is a digit to convert. 70000 passes the length test
    // and fails the range; 0 fails the lower bound.
    if (port.find_first_not_of("0123456789") == std::string::npos &&
        (port.size() > 5 || std::stoul(port) < 1 || std::stoul(port) > 65535)) {
        *error = line + ": the port must be 1-65535";
        return false;
    }
    return true;
}

// DEVICE[,RATE[,FRAMING]] of a tty line; a comma that starts no number is
// part of the device's name. False with a message when RATE or FRAMING is
// not understood.
bool split_tty(const std::string& line, const std::string& rest, std::string* device,
               LineFormat* fixed, std::string* error) {
    *device = rest;
    *fixed = LineFormat{};
    size_t comma = rest.find(',');
    // In /dev/x,y,9600 the first comma is followed by y and skipped; the second is followed by 9
    // and ends the device name /dev/x,y.
    while (comma != std::string::npos &&
           (comma + 1 == rest.size() || rest[comma + 1] < '0' || rest[comma + 1] > '9'))
        comma = rest.find(',', comma + 1);
    if (comma == std::string::npos) return true;
    *device = rest.substr(0, comma);
    std::string rate = rest.substr(comma + 1), framing = "8N1";
    if (size_t next = rate.find(','); next != std::string::npos) {
        framing = rate.substr(next + 1);
        rate = rate.substr(0, next);
    }
    // Seven digits at most keep std::stoi within an int, and the digit test must come before it.
    // The rate is not empty here, since the comma was chosen for the digit after it.
    if (device->empty() || rate.size() > 7 ||
        rate.find_first_not_of("0123456789") != std::string::npos ||
        !detail::tty_rate_supported(std::stoi(rate))) {
        *error = line +
                 ": RATE must be one of 50-4000000 bit/s that the host knows (such as "
                 "9600, 57600 or 115200)";
        return false;
    }
    // The '?' stands in when the length is wrong, so framing[1] is not read then. Lower case is
    // accepted: 7e1 gives parity E.
    char parity = framing.size() == 3 ? static_cast<char>(std::toupper(framing[1])) : '?';
    if (framing.size() != 3 || framing[0] < '5' || framing[0] > '8' ||
        (parity != 'N' && parity != 'E' && parity != 'O') ||
        (framing[2] != '1' && framing[2] != '2')) {
        *error = line +
                 ": the framing must be data bits 5-8, parity N, E or O and stop bits "
                 "1 or 2, such as 8N1";
        return false;
    }
    *fixed = LineFormat{std::stoi(rate), framing[0] - '0', parity, framing[2] - '0'};
    return true;
}

// The syntax alone, so that a typing error is caught before anything opens.
bool valid_line(const std::string& line, std::string* error) {
    std::string rest, host, port;
    if (line == "none" || line == "pty" || line == "modem") return true;
    if (starts_with(line, "tty:", &rest) && !rest.empty()) {
        std::string device;
        LineFormat fixed;
        return split_tty(line, rest, &device, &fixed, error);
    }
    if (starts_with(line, "exec:", &rest) || starts_with(line, "tty:", &rest)) {
        if (!rest.empty()) return true;
        *error = line + ": missing " + (line[0] == 'e' ? "command" : "device");
        return false;
    }
    if (starts_with(line, "tcp:", &rest) || starts_with(line, "telnet:", &rest) ||
        starts_with(line, "rfc2217:", &rest)) {
        if (detail::net_split(rest, &host, &port)) return valid_port(line, port, error);
        *error = line + ": expected HOST:PORT";
        return false;
    }
    if (starts_with(line, "tcp-listen:", &rest) || starts_with(line, "telnet-listen:", &rest) ||
        starts_with(line, "modem:", &rest)) {
        if (detail::listen_split(rest, &host, &port)) return valid_port(line, port, error);
        *error = line + ": expected [ADDRESS:]PORT";
        return false;
    }
    *error =
        "unknown line '" + line +
        "' (none, pty, exec:COMMAND, tty:DEVICE[,RATE[,8N1]], tcp:HOST:PORT, telnet:HOST:PORT, "
        "rfc2217:HOST:PORT, tcp-listen:[ADDRESS:]PORT, telnet-listen:[ADDRESS:]PORT or "
        "modem[:LISTEN])";
    return false;
}

// 0x3F8, 3F8h or decimal; an I/O address fits 16 bits.
bool parse_base(const std::string& text, uint16_t* base) {
    std::string digits = text;
    int radix = 10;
    // 0x is tried before the h suffix, so the two cannot be mixed: 0x10h leaves 10h, and the
    // number stops at the h and is refused.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
        radix = 16;
    } else if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) {
        digits.pop_back();
        radix = 16;
    }
    // Without this, std::strtoul would stop at the end of an empty text with value 0, and that
    // would pass as address 0.
    if (digits.empty()) return false;
    char* end = nullptr;
    unsigned long value = std::strtoul(digits.c_str(), &end, radix);
    // The whole text must be used up. A number too big for unsigned long comes back as its
    // maximum, so the range test refuses it too.
    if (*end != '\0' || value > 0xFFFF) return false;
    *base = static_cast<uint16_t>(value);
    return true;
}

std::string option_key(const std::string& name) {
    size_t i = 0;
    while (i < name.size() && name[i] == '-') ++i;
    return name.substr(i);
}

}  // namespace

// Each branch stores only after its checks have passed, so a refused option leaves the earlier
// choice standing. A repeated option replaces the one before.
bool lines_configure(const std::string& option_name, const std::string& value, std::string* error) {
    std::string key = option_key(option_name);
    if (key == "phonebook") return detail::modem_set_phonebook(value, error);
    if (key == "port-a" || key == "port-b") {
        if (!valid_line(value, error)) return false;
        int index = key == "port-a" ? 0 : 1;
        config.line[index] = value;
        config.named[index] = true;
        return true;
    }
    if (key != "usart") {
        *error = "unknown line option --" + key;
        return false;
    }
    // BASE=LINE[,irq=N]; a command may itself hold commas, so only a final
    // ",irq=N" is taken as the option.
    size_t eq = value.find('=');
    if (eq == std::string::npos) {
        *error = "--usart " + value + ": expected BASE=LINE[,irq=N]";
        return false;
    }
    uint16_t base = 0;
    if (!parse_base(value.substr(0, eq), &base)) {
        *error = "--usart " + value + ": '" + value.substr(0, eq) + "' is not an I/O address";
        return false;
    }
    if (base >= 0xE8 && base <= 0xF3) {
        *error = "--usart " + value + ": E8h-F3h belong to the built-in ports and controllers";
        return false;
    }
    // The split is at the first '=', so a command after it may hold more of them.
    std::string line = value.substr(eq + 1);
    int irq = kDefaultUsartIrq;
    // For 3F8h=pty,irq=5 the line is pty,irq=5: the comma is at 3, the number starts 5 characters
    // on, and pty remains.
    size_t comma = line.rfind(",irq=");
    if (comma != std::string::npos) {
        std::string n = line.substr(comma + 5);
        if (n.size() != 1 || n[0] < '0' || n[0] > '7') {
            *error = "--usart " + value + ": irq must be 0-7";
            return false;
        }
        irq = n[0] - '0';
        line = line.substr(0, comma);
    }
    // Checked only after the irq part is cut off, or pty,irq=5 would be an unknown line.
    if (!valid_line(line, error)) return false;
    config.usart = true;
    config.usart_base = base;
    config.usart_irq = irq;
    config.line[2] = line;
    config.named[2] = true;
    return true;
}

// When false, base and irq are left untouched, so the result must be tested first.
bool lines_usart(uint16_t* base, int* irq) {
    if (!config.usart) return false;
    *base = config.usart_base;
    *irq = config.usart_irq;
    return true;
}

// Affects what the next lines_open_all opens; lines already open are not closed.
void lines_reset_configuration() {
    config = Configuration{};
    detail::modem_set_phonebook("", nullptr);
}

void lines_set_lock_dir(const std::string& folder) {
    detail::tty_set_lock_dir(folder);
}

// The old line is closed before the new text is even checked, so a mistyped line does not leave
// the previous one running. error must not be null, as a failure reads it back for the state.
bool line_open(LinePort port, const std::string& line, std::string* error) {
    line_close(port);
    detail::HostLine* host = detail::host_line(port);
    // Stays empty for a bare modem, which tells modem_open not to listen.
    std::string rest;
    bool ok = true;
    if (!valid_line(line, error))
        ok = false;
    else if (line == "none")
        ok = true;
    else if (line == "pty")
        ok = detail::pty_open(host, "", error);
    else if (starts_with(line, "exec:", &rest))
        ok = detail::pty_open(host, rest, error);
    else if (starts_with(line, "tty:", &rest)) {
        std::string device;
        LineFormat fixed;
        // Split a second time because valid_line keeps only the verdict, not the device and
        // format.
        ok = split_tty(line, rest, &device, &fixed, error) &&
             detail::tty_open(host, device, fixed, error);
    } else if (starts_with(line, "tcp:", &rest))
        ok = detail::net_open(host, rest, false, error);
    else if (starts_with(line, "telnet:", &rest))
        ok = detail::net_open(host, rest, true, error);
    else if (starts_with(line, "rfc2217:", &rest))
        ok = detail::rfc2217_open(host, rest, error);
    else if (starts_with(line, "tcp-listen:", &rest))
        ok = detail::listen_open(host, rest, false, error);
    else if (starts_with(line, "telnet-listen:", &rest))
        ok = detail::listen_open(host, rest, true, error);
    else if (line == "modem" || starts_with(line, "modem:", &rest))
        ok = detail::modem_open(host, rest, error);
    if (!ok) {
        line_close(port);
        // The title tells why the port has no line.
        host->spec = line;
        detail::line_set_state(host, *error);
        return false;
    }
    // The full text is kept, prefix included: net_reconnect cuts it after the first colon to get
    // HOST:PORT again.
    host->spec = line;
    // The opener set this state before spec held the new text; setting it again shows both
    // together.
    detail::line_set_state(host, host->state);
    detail::lines_limit_idle();
    return true;
}

namespace detail {

// The remainder keeps a value past the end inside the table: kLinePorts itself gives port A.
const char* line_port_name(LinePort port) {
    static const char* const kNames[kLinePorts] = {"port A", "port B", "USART"};
    return kNames[static_cast<int>(port) % kLinePorts];
}

}  // namespace detail

bool lines_open_all(std::string* report) {
    // The phone book, read once now, is refused as a line that cannot be opened is.
    std::string refused;
    bool named_ok = detail::modem_read_phonebook(&refused);
    if (!named_ok) *report += refused + "\n";
    for (int i = 0; i < kLinePorts; ++i) {
        if (i == 2 && !config.usart) continue;
        std::string error;
        if (line_open(static_cast<LinePort>(i), config.line[i], &error)) continue;
        *report += std::string(detail::line_port_name(static_cast<LinePort>(i))) + ": " +
                   config.line[i] + ": " + error;
        if (config.named[i]) {
            named_ok = false;
            *report += "\n";
        } else {
            *report += "; the port stays unconnected\n";
        }
    }
    return named_ok;
}

std::string lines_answering_others() {
    std::string lines;
    for (int i = 0; i < kLinePorts; ++i) {
        const detail::HostLine* host = detail::host_line(static_cast<LinePort>(i));
        if (host->listener >= 0 && host->answers_others)
            lines += std::string(detail::line_port_name(static_cast<LinePort>(i))) + ": " +
                     host->spec + "\n";
    }
    return lines;
}

void lines_close_all() {
    for (int i = 0; i < kLinePorts; ++i) line_close(static_cast<LinePort>(i));
}

}  // namespace platform
