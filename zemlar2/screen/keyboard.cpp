// Keyboard polling and the KeyQueue.
#include "zemlar2/screen/keyboard.h"

#include "platform/console.h"
#include "platform/idle.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/screen/status_line.h"
#include "zemlar2/serial/line.h"  // up: the wait for a key keeps serving the line
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/printer.h"  // up: the wait for a key keeps the printer going

namespace zemlar2 {

namespace {

// A sequence is gathered into 16 bytes: the first, up to 14 more and a zero.
constexpr int kSequenceBytes = 16;

}  // namespace

void bind_key_queue() {
    // The ring works on 16-bit segment addresses, not pointers, and its end is the address just
    // past the storage.
    uint16_t start = segment_address(session().key_queue_storage);
    ring_bind(session().key_queue, start, static_cast<uint16_t>(start + kKeyQueueBytes));
}

uint8_t escape_key_code(uint8_t second, uint8_t third) {
    switch (second) {
        case 'J':
            return 150;
        case 'S':
            return 151;
        case 'T':
            return 152;
        case 'U':
            return 153;
        case 'V':
            return 154;
        case 'W':
            return 155;
        case 'P':
            return 156;
        case 'Q':
            return 157;
        case 'R':
            return 158;
        case '~':
            return 149;
        case '|':
            return 170;
        case 'E':
            return kKeyAuto;
        case '1':
            // The third byte is moved up by 150, so 'A' (65) becomes 215 and 'L' (76) becomes 226,
            // the range function_key_index looks for.
            return static_cast<uint8_t>(third + 150);
        default:
            return 0;
    }
}

bool poll_keyboard() {
    uint8_t& carried_byte = statics().keyboard_carry;
    uint8_t first = carried_byte;
    if (first) {
        carried_byte = 0;
    } else {
        first = platform::dos_direct_console_input();
        if (first == 0) return false;
    }
    uint8_t sequence[kSequenceBytes] = {};
    int n = 0;
    sequence[n++] = first;
    for (;;) {
        uint8_t next = platform::dos_direct_console_input();
        if (next == 0) break;
        if (n == kSequenceBytes - 1) {
            // The buffer is full: this byte opens the next poll.
            carried_byte = next;
            break;
        }
        sequence[n++] = next;
    }
    message_row_key();
    RingBuffer& queue = session().key_queue;
    if (sequence[0] == 27) {
        session().keyboard_sends_escapes = 1;
        uint8_t code = escape_key_code(sequence[1], sequence[2]);
        if (n >= 2 && code != 0) {
            ring_put(queue, code);
            return true;
        }
    }
    for (int i = 0; i < n; ++i) ring_put(queue, sequence[i]);
    return true;
}

uint8_t get_key() {
    poll_keyboard();
    uint8_t key = 0;
    while (!ring_get(session().key_queue, &key)) {
        uint32_t clock_due = update_connect_clock();
        printer_step();
        poll_keyboard();
        // Nobody sees the remote here: what a call that ended left goes.
        drop_ended_call();
        check_buffer_levels();
        quiet_until_clock_due(clock_due);
    }
    platform::idle_quiet_until(platform::kQuietNoTime);
    return key;
}

// Folds two sets of key codes into one index range: 150 to 158 become 130 to 138, and 215 to 226
// become 145 to 156. Pairs such as 170 and 234 share an index, and 255 means the code is not a
// function key.
uint8_t function_key_index(uint8_t code) {
    if (code >= 150 && code <= 158) return static_cast<uint8_t>(code - 20);
    if (code >= 215 && code <= 226) return static_cast<uint8_t>(code - 70);
    if (code == 170 || code == 234) return 128;
    if (code == 149 || code == 213) return 129;
    if (code == kKeyAuto) return 130;
    return 255;
}

}  // namespace zemlar2
