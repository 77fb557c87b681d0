// Where a dial string leads: a phone-book number or a host.
#include <cctype>
#include <sstream>
#include <string>

#include "platform/modem.h"

namespace platform {

namespace {

constexpr unsigned long kLastPort = 65535;

std::string digits_of(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (std::isdigit(static_cast<unsigned char>(c))) digits.push_back(c);
    return digits;
}

bool has_letter(const std::string& text) {
    for (char c : text)
        if (std::isalpha(static_cast<unsigned char>(c))) return true;
    return false;
}

// HOST[:PORT] ([IPv6]:PORT; a bare IPv6 address takes the default port).
bool split_host(const std::string& text, DialTarget* target) {
    std::string host = text, port = "23";
    if (!host.empty() && host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string::npos || close < 2) return false;
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':') return false;
            port = host.substr(close + 2);
        }
        host = host.substr(1, close - 1);
    } else if (size_t colon = host.find(':');
               colon != std::string::npos && host.find(':', colon + 1) == std::string::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if (host.empty() || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) < 1 ||
        std::stoul(port) > kLastPort)
        return false;
    target->host = host;
    target->port = port;
    return true;
}

// The phone-book entry whose number has the digits; false when none has.
bool look_up(const std::string& digits, const std::string& phonebook, DialTarget* target) {
    std::istringstream lines(phonebook);
    std::string line;
    while (std::getline(lines, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string number, host, kind, extra;
        if (!(words >> number >> host) || digits_of(number) != digits) continue;
        words >> kind;
        if ((!kind.empty() && kind != "telnet" && kind != "raw") || (words >> extra)) continue;
        DialTarget found;
        if (!split_host(host, &found)) continue;
        found.telnet = kind != "raw";
        *target = found;
        return true;
    }
    return false;
}

}  // namespace

bool modem_dial_target(const std::string& dial, const std::string& phonebook, DialTarget* target) {
    std::string digits = digits_of(dial);
    if (!has_letter(dial) && !digits.empty() && look_up(digits, phonebook, target)) return true;
    // A number that is in no entry is no host either (5551234 would be
    // taken as an IPv4 address by the resolver).
    if (!has_letter(dial) && dial.find_first_of(".:[") == std::string::npos) return false;
    DialTarget host;
    if (!split_host(dial, &host)) return false;
    *target = host;
    return true;
}

}  // namespace platform
