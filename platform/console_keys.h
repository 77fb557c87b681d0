// Host keyboard decoding: bytes typed on the host terminal become the byte
// groups an H19-family keyboard sends, one group per key.
//
// Function keys, the cursor keys and Home are recognised from the sequences
// of the usual terminals (xterm, VTE, the Linux console, rxvt, tmux); Ctrl-] followed by a digit or
// letter stands in for function keys on terminals without them. A lone Esc is
// told apart from the start of a sequence by the caller's time-out, which
// ends a partial sequence with keys_expire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace platform::detail {

// Decoder state between host reads.
struct KeyDecoder {
    char pending[24];  // an escape sequence not complete yet, ESC first
    size_t size;
    bool prefix;  // Ctrl-] was typed: the next key picks a function key
};

// Decoded keys waiting for the program, oldest first.
using KeyGroups = std::deque<std::string>;

// Ctrl-] s, a key of the machine's own (the 25th line shown over row 24 on a
// host terminal of 24 rows), as the decoder delivers it; no H19 key has it.
inline constexpr char kShowLine25Key[] = "\x1ds";

// Forgets any partial sequence and the prefix.
void keys_reset(KeyDecoder& decoder);
// One host byte. The host's cursor keys and Home become H19 sequences.
void keys_feed(KeyDecoder& decoder, uint8_t byte, KeyGroups& out);
// The time-out passed with no further byte: a partial sequence is complete
// as it stands (a lone Esc becomes the key Esc).
void keys_expire(KeyDecoder& decoder, KeyGroups& out);
// A partial escape sequence waits for more bytes or the time-out.
bool keys_waiting(const KeyDecoder& decoder);

// The key that a host escape sequence stands for, or nullptr when the table
// does not know it (then it is delivered as it came).
const char* keys_translate(const std::string& host_sequence);

}  // namespace platform::detail
