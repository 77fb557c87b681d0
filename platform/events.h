// The run's events (zemlar --events FILE): JSON Lines, one object a line,
// written and flushed as things happen, for programs that watch a run.
// Every object begins with "t" (milliseconds since the machine started) and
// "event" (what happened); its other members are the writer's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Opens FILE for appending (created with mode 0600: it holds what the
// script typed); false with the reason.
bool events_open(const std::string& path, std::string* error);
bool events_on();
void events_close();

// One object being composed.
struct EventLine {
    std::string text;
};

// Starts an object: {"t":..., "event":"<kind>"
void event_begin(EventLine& line, const char* kind);
void event_number(EventLine& line, const char* name, int64_t value);
// A text member; bytes of 80h and above are taken as Latin-1, so that any
// byte a script or a remote holds makes valid JSON.
void event_text(EventLine& line, const char* name, const char* text, size_t size);
void event_text(EventLine& line, const char* name, const std::string& text);
// Text that is already UTF-8 (screen lines).
void event_utf8(EventLine& line, const char* name, const std::string& text);
void event_null(EventLine& line, const char* name);
// A member holding raw JSON (an array the writer composed).
void event_raw(EventLine& line, const char* name, const std::string& json);
// Closes the object and writes it as one line, at once.
void event_write(EventLine& line);

// The JSON string for a text (quotes included), as event_text writes it.
std::string json_string(const char* text, size_t size, bool utf8 = false);

}  // namespace platform
