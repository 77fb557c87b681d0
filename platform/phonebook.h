// The phone book that a modem line's dials look numbers up in (--phonebook
// FILE; its lines are NUMBER HOST[:PORT] [telnet|raw], # starts a comment,
// and modem_dial_target reads them). It is read once, as zemlar starts: a
// regular file of at most 1 MiB whose lines have at most 255 characters.
// Anything else (a FIFO, a device such as /dev/zero, a file too large) is
// refused with the reason before anything is read from it, so a phone book
// can neither block the start nor fill the memory.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// The most bytes a phone book holds.
constexpr size_t kPhonebookMostBytes = size_t{1} << 20;
// The most characters of one line, its line end (LF or CR LF) not counted.
constexpr size_t kPhonebookLongestLine = 255;

// Why a phone book's text cannot be used (too large, a line too long), or
// an empty text when it can.
std::string phonebook_fault(const std::string& text);

// Reads the phone book once: its text, or false with the reason. A
// termination signal that comes meanwhile ends the read.
bool phonebook_read(const std::string& file, std::string* text, std::string* why);

}  // namespace platform
