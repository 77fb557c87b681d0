/*
 * Composes events as JSON text and appends them to one file descriptor, held in events_fd and -1
 * while events are off. For each event the caller runs event_begin, adds members, then calls
 * event_write, which closes the object and sends it. event_begin always writes two members first,
 * so each later one can simply start with a comma. Strings pass through json_string; names, kinds
 * and raw JSON go in as given.
 */
#include "platform/events.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/process.h"
#include "platform/screen_lines.h"
#include "platform/uptime.h"

namespace platform {

namespace {

int events_fd = -1;

void member_name(EventLine& line, const char* name) {
    line.text += ",\"";
    line.text += name;
    line.text += "\":";
}

void append_escaped(std::string& out, unsigned char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    char piece[8];
    std::snprintf(piece, sizeof piece, "\\u%04x", c);
    out += piece;
}

}  // namespace

bool events_open(const std::string& path, std::string* error) {
    // Any earlier file is closed first, so a failed open leaves events off.
    events_close();
    events_fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (events_fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool events_on() {
    return events_fd >= 0;
}

void events_close() {
    if (events_fd >= 0) close(events_fd);
    events_fd = -1;
}

std::string json_string(const char* text, size_t size, bool utf8) {
    std::string out = "\"";
    for (size_t i = 0; i < size; ++i) {
        // Unsigned, so that bytes from 80h up do not compare as negative and pass for control
        // characters.
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\' || c < 0x20 || c == 0x7F) {
            append_escaped(out, c);
        } else if (c >= 0x80 && !utf8) {
            // Latin-1 to UTF-8: two bytes.
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            // E9h becomes C3h A9h: the top two bits go in the first byte, the low six in this one.
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}

void event_begin(EventLine& line, const char* kind) {
    // Assigns instead of appending, so an EventLine can be reused for the next event.
    line.text = "{\"t\":" + std::to_string(uptime_ms()) + ",\"event\":\"" + kind + "\"";
}

void event_number(EventLine& line, const char* name, int64_t value) {
    member_name(line, name);
    line.text += std::to_string(value);
}

void event_text(EventLine& line, const char* name, const char* text, size_t size) {
    member_name(line, name);
    line.text += json_string(text, size);
}

void event_text(EventLine& line, const char* name, const std::string& text) {
    event_text(line, name, text.data(), text.size());
}

void event_utf8(EventLine& line, const char* name, const std::string& text) {
    member_name(line, name);
    line.text += json_string(text.data(), text.size(), true);
}

void event_null(EventLine& line, const char* name) {
    member_name(line, name);
    line.text += "null";
}

// The json text is not checked and must be one complete value, or the whole line becomes invalid.
void event_raw(EventLine& line, const char* name, const std::string& json) {
    member_name(line, name);
    line.text += json;
}

void event_write(EventLine& line) {
    if (events_fd < 0) return;
    line.text += "}\n";
    const char* bytes = line.text.data();
    size_t left = line.text.size();
    while (left > 0) {
        // A FIFO whose reader went away must not stop the machine.
        ssize_t n = write_holding_pipe(events_fd, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        // A full disk: the run goes on without its events.
        if (n <= 0) break;
        // A pipe may take only part of the line, so the loop goes on with the rest.
        bytes += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace platform
