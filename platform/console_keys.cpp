// Host keyboard decoding into H19 key groups.
#include "platform/console_keys.h"

#include <string_view>

#include "platform/console.h"

namespace platform::detail {

namespace {

constexpr char kEsc = 27;
constexpr char kPrefix = 0x1D;  // Ctrl-]

// A host sequence and the H19 key it stands for.
struct KeyMapping {
    std::string_view host;
    std::string_view h19;
};

// Function keys of the usual host terminals. Where two terminals disagree
// (the Linux console's Shift+F1/F2 are F11/F12) the unshifted key wins.
constexpr KeyMapping kFunctionKeys[] = {
    // F1-F4: xterm/VTE/tmux (SS3), rxvt and old xterm (CSI n ~), Linux console.
    {"\x1bOP", "\x1bS"},
    {"\x1bOQ", "\x1bT"},
    {"\x1bOR", "\x1bU"},
    {"\x1bOS", "\x1bV"},
    {"\x1b[11~", "\x1bS"},
    {"\x1b[12~", "\x1bT"},
    {"\x1b[13~", "\x1bU"},
    {"\x1b[14~", "\x1bV"},
    {"\x1b[[A", "\x1bS"},
    {"\x1b[[B", "\x1bT"},
    {"\x1b[[C", "\x1bU"},
    {"\x1b[[D", "\x1bV"},
    {"\x1b[[E", "\x1bW"},
    // F5-F12.
    {"\x1b[15~", "\x1bW"},
    {"\x1b[17~", "\x1bP"},
    {"\x1b[18~", "\x1bQ"},
    {"\x1b[19~", "\x1bR"},
    {"\x1b[20~", "\x1bJ"},
    {"\x1b[21~", "\x1b~"},
    {"\x1b[24~", "\x1b|"},
    // Shift+F1-F4: xterm/VTE/tmux, old xterm, Konsole-style SS3 with modifier.
    {"\x1b[1;2P",
     "\x1b"
     "1A"},
    {"\x1b[1;2Q",
     "\x1b"
     "1B"},
    {"\x1b[1;2R",
     "\x1b"
     "1C"},
    {"\x1b[1;2S",
     "\x1b"
     "1D"},
    {"\x1bO2P",
     "\x1b"
     "1A"},
    {"\x1bO2Q",
     "\x1b"
     "1B"},
    {"\x1bO2R",
     "\x1b"
     "1C"},
    {"\x1bO2S",
     "\x1b"
     "1D"},
    {"\x1bO1;2P",
     "\x1b"
     "1A"},
    {"\x1bO1;2Q",
     "\x1b"
     "1B"},
    {"\x1bO1;2R",
     "\x1b"
     "1C"},
    {"\x1bO1;2S",
     "\x1b"
     "1D"},
    {"\x1b[11;2~",
     "\x1b"
     "1A"},
    {"\x1b[12;2~",
     "\x1b"
     "1B"},
    {"\x1b[13;2~",
     "\x1b"
     "1C"},
    {"\x1b[14;2~",
     "\x1b"
     "1D"},
    // Shift+F5-F12: xterm/VTE/tmux.
    {"\x1b[15;2~",
     "\x1b"
     "1E"},
    {"\x1b[17;2~",
     "\x1b"
     "1F"},
    {"\x1b[18;2~",
     "\x1b"
     "1G"},
    {"\x1b[19;2~",
     "\x1b"
     "1H"},
    {"\x1b[20;2~",
     "\x1b"
     "1I"},
    {"\x1b[21;2~",
     "\x1b"
     "1J"},
    {"\x1b[23;2~",
     "\x1b"
     "1K"},
    {"\x1b[24;2~",
     "\x1b"
     "1L"},
    // Shift+F3-F10 on the Linux console and rxvt, Shift+F11/F12 on rxvt.
    {"\x1b[25~",
     "\x1b"
     "1C"},
    {"\x1b[26~",
     "\x1b"
     "1D"},
    {"\x1b[28~",
     "\x1b"
     "1E"},
    {"\x1b[29~",
     "\x1b"
     "1F"},
    {"\x1b[31~",
     "\x1b"
     "1G"},
    {"\x1b[32~",
     "\x1b"
     "1H"},
    {"\x1b[33~",
     "\x1b"
     "1I"},
    {"\x1b[34~",
     "\x1b"
     "1J"},
    {"\x1b[23$",
     "\x1b"
     "1K"},
    {"\x1b[24$",
     "\x1b"
     "1L"},
};

// The keys the h19 terminfo entry names beyond f1-f8 (kcuu1, kcud1, kcuf1,
// kcub1, khome), as an H19 sends them: programs on the remote are told the
// terminal is an H19, so the host's ANSI forms would mean nothing to them.
// Normal and application cursor mode (CSI, SS3), and the Home of the Linux
// console and rxvt (CSI 1 ~, CSI 7 ~).
constexpr KeyMapping kCursorKeys[] = {
    {"\x1b[A",
     "\x1b"
     "A"},
    {"\x1b[B",
     "\x1b"
     "B"},
    {"\x1b[C",
     "\x1b"
     "C"},
    {"\x1b[D",
     "\x1b"
     "D"},
    {"\x1b[H",
     "\x1b"
     "H"},
    {"\x1bOA",
     "\x1b"
     "A"},
    {"\x1bOB",
     "\x1b"
     "B"},
    {"\x1bOC",
     "\x1b"
     "C"},
    {"\x1bOD",
     "\x1b"
     "D"},
    {"\x1bOH",
     "\x1b"
     "H"},
    {"\x1b[1~",
     "\x1b"
     "H"},
    {"\x1b[7~",
     "\x1b"
     "H"},
};

// Ctrl-] followed by one of these keys.
std::string prefixed_key(char ch) {
    static constexpr std::string_view kDigits = "JSTUVWPQR";  // 0 = f0, 1-8 = f1-f8
    if (ch >= '0' && ch <= '8') return std::string{kEsc, kDigits[ch - '0']};
    if (ch == 'x') return "\x1b~";
    if (ch == 'b') return "\x1b|";
    if (ch == 's') return kShowLine25Key;
    if (ch >= 'A' && ch <= 'L') return std::string{kEsc, '1', ch};
    if (ch == kPrefix) return std::string(1, kPrefix);
    return std::string(1, ch);
}

void deliver(KeyDecoder& d, std::string group, KeyGroups& out) {
    if (d.prefix) {
        d.prefix = false;
        out.push_back(group.size() == 1 ? prefixed_key(group[0]) : std::move(group));
    } else if (group.size() == 1 && group[0] == kPrefix) {
        d.prefix = true;
    } else {
        out.push_back(std::move(group));
    }
}

void complete(KeyDecoder& d, KeyGroups& out) {
    std::string sequence(d.pending, d.size);
    d.size = 0;
    const char* key = keys_translate(sequence);
    deliver(d, key != nullptr ? std::string(key) : std::move(sequence), out);
}

bool is_parameter(char ch) {
    return (ch >= '0' && ch <= '9') || ch == ';';
}

// Whether the pending sequence is complete with its last byte, still open,
// or broken by its last byte (which then is not part of it).
enum class Shape { open, complete, broken };

Shape shape(const KeyDecoder& d) {
    char last = d.pending[d.size - 1];
    if (d.size == 1) return Shape::open;
    char kind = d.pending[1];
    if (d.size == 2) {
        if (kind == '[' || kind == 'O') return Shape::open;
        return last >= 0x20 && last <= 0x7E ? Shape::complete : Shape::broken;
    }
    // The Linux console's F1-F5: ESC [ [ letter.
    if (kind == '[' && d.pending[2] == '[') {
        if (d.size == 3) return Shape::open;
        return last >= 0x40 && last <= 0x7E ? Shape::complete : Shape::broken;
    }
    if (kind == '[' && (last >= 0x30 && last <= 0x3F)) return Shape::open;
    if (kind == 'O' && is_parameter(last)) return Shape::open;
    if (kind == '[' && last == '$') return Shape::complete;  // rxvt's shifted keys
    if (kind == '[' && last >= 0x20 && last <= 0x2F) return Shape::open;
    return last >= 0x40 && last <= 0x7E ? Shape::complete : Shape::broken;
}

}  // namespace

void keys_reset(KeyDecoder& decoder) {
    decoder.size = 0;
    decoder.prefix = false;
}

const char* keys_translate(const std::string& host_sequence) {
    for (const KeyMapping& m : kFunctionKeys)
        if (m.host == host_sequence) return m.h19.data();
    for (const KeyMapping& m : kCursorKeys)
        if (m.host == host_sequence) return m.h19.data();
    return nullptr;
}

void keys_feed(KeyDecoder& d, uint8_t byte, KeyGroups& out) {
    char ch = static_cast<char>(byte);
    if (d.size == 0) {
        if (ch == kEsc)
            d.pending[d.size++] = ch;
        else
            deliver(d, std::string(1, ch), out);
        return;
    }
    if (ch == kEsc && d.size == 1) {
        // Esc typed twice: the first one is a key by itself.
        deliver(d, std::string(1, kEsc), out);
        return;
    }
    d.pending[d.size++] = ch;
    switch (shape(d)) {
        case Shape::open:
            if (d.size == sizeof(d.pending)) complete(d, out);
            return;
        case Shape::complete:
            complete(d, out);
            return;
        case Shape::broken:
            // The bytes before it went out as they came; the byte is a key of its own.
            --d.size;
            complete(d, out);
            keys_feed(d, byte, out);
            return;
    }
}

void keys_expire(KeyDecoder& decoder, KeyGroups& out) {
    if (decoder.size > 0) complete(decoder, out);
}

bool keys_waiting(const KeyDecoder& decoder) {
    return decoder.size > 0;
}

}  // namespace platform::detail

namespace platform {

const char* console_key_map_text() {
    return "F1-F8         f1-f8 (ESC S T U V W P Q R)\n"
           "F9            f0, AUTO (ESC J)\n"
           "F10           leave terminal mode (ESC ~)\n"
           "F12           break (ESC |)\n"
           "Shift+F1-F12  autopilot files F1*-F12* (ESC 1 A ... ESC 1 L)\n"
           "Ctrl-] 0      as F9 (ESC J)\n"
           "Ctrl-] 1-8    as F1-F8\n"
           "Ctrl-] x      as F10 (ESC ~)\n"
           "Ctrl-] b      as F12 (ESC |)\n"
           "Ctrl-] A-L    as Shift+F1-F12 (ESC 1 A-L)\n"
           "Ctrl-] s      on a terminal of 24 rows: the 25th line (also in the title)\n"
           "              over row 24 until the next key\n"
           "Ctrl-] Ctrl-] the byte 1Dh\n"

           "Esc           Esc, when no other byte follows within 50 ms\n"
           "Cursor keys   up, down, right, left (ESC A B C D)\n"
           "Home          home (ESC H)\n";
}

}  // namespace platform
