// The stamps that --timestamps puts before a line, read back by tests:
// "[   12.345] " (seconds since the start) and "[2026-12-22 14:03:07.123] "
// (the wall-clock time).
#pragma once

#include <cctype>
#include <string>

namespace stamps {

// Whether text at `at` matches a shape where '9' is a digit, ' '* any
// blanks, and every other character itself; *end is where it ended.
inline bool shaped(const std::string& text, size_t at, const std::string& shape, size_t* end) {
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == '*') {
            while (at < text.size() && text[at] == ' ') ++at;
        } else if (shape[i] == '9') {
            if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
                return false;
            ++at;
        } else if (shape[i] == '+') {
            // One digit or more.
            if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
                return false;
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
        } else {
            if (at >= text.size() || text[at] != shape[i]) return false;
            ++at;
        }
    }
    *end = at;
    return true;
}

// The line without its "[   12.345] " stamp; false when it has none.
inline bool since_start(const std::string& line, std::string* rest) {
    size_t end = 0;
    if (!shaped(line, 0, "[*+.999] ", &end)) return false;
    *rest = line.substr(end);
    return true;
}

// The line without its "[2026-12-22 14:03:07.123] " stamp, whose date is `date`.
inline bool clock(const std::string& line, const std::string& date, std::string* rest) {
    size_t end = 0;
    if (!shaped(line, 0, "[" + date + " 99:99:99.999] ", &end)) return false;
    *rest = line.substr(end);
    return true;
}

}  // namespace stamps
