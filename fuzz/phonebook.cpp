// The phone book: its bounds and the lookup of a dial in it. The input is a
// dial string, a newline, then the phone book's text. Checked besides
// crashes: the bounds refuse a text exactly when it is too large or has a
// line too long; a dial that finds a target names a host and a port of
// 1-65535; a number (no letters, no address) is found only in an entry, so
// its host is a word of the book.
#include "platform/phonebook.h"

#include <cstdint>
#include <string>

#include "fuzz/support/checks.h"
#include "platform/modem.h"

namespace {

using namespace platform;

size_t longest_line(const std::string& text) {
    size_t longest = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        size_t length = end - at;
        if (length > 0 && text[end - 1] == '\r') --length;
        if (length > longest) longest = length;
        at = end + 1;
    }
    return longest;
}

bool has_letter(const std::string& text) {
    for (char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return -1;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string dial = input.substr(0, newline);
    const std::string book = newline == std::string::npos ? "" : input.substr(newline + 1);

    const bool fit =
        book.size() <= kPhonebookMostBytes && longest_line(book) <= kPhonebookLongestLine;
    fuzzing::check(phonebook_fault(book).empty() == fit, "refused exactly when out of bounds");

    DialTarget target;
    if (!modem_dial_target(dial, book, &target)) return 0;
    fuzzing::check(!target.host.empty(), "a target names a host");
    fuzzing::check(!target.port.empty() && target.port.size() <= 5 &&
                       target.port.find_first_not_of("0123456789") == std::string::npos,
                   "a port is digits");
    const unsigned long port = std::stoul(target.port);
    fuzzing::check(port >= 1 && port <= 65535, "a port is 1-65535");
    if (!has_letter(dial) && dial.find_first_of(".:[") == std::string::npos)
        fuzzing::check(book.find(target.host) != std::string::npos,
                       "a number dials a host of the book");
    return 0;
}
