// Command group 1, parameters: texts set, asked for, cut, tested, read from
// the input file or from the remote's reply, and the time, date and connect
// time put into them.
#include <cstring>

#include "platform/clock.h"
#include "zemlar2/autopilot/groups.h"
#include "zemlar2/autopilot/input_file.h"
#include "zemlar2/autopilot/questions.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/autopilot/wait_loop.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/format.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/screen/text.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/serial/time_base.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/printer.h"
#include "zemlar2/terminal/terminal_mode.h"
#include "zemlar2/transfer/block.h"

namespace zemlar2 {

namespace {

// A parameter holds at most this many characters.
constexpr int kParameterText = shared::kParameterSlotSize - 1;
// FPA waits this long for the queued keys to go out first.
constexpr uint16_t kReplyKeySeconds = 5;

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kCr = 13;
constexpr uint8_t kDelete = 127;

enum ParameterOperation : uint8_t {
    kSpa = 0,
    kKpa = 1,
    kTru = 2,
    kCut = 3,
    kTod = 4,
    kDat = 5,
    kCon = 6,
    kRpa = 7,
    kPma = 8,
    kFpa = 9,
};

// Parameter n's slot, or scratch (emptied) when the file gives it none: it
// then reads as an empty text and keeps nothing.
char* slot_of(uint16_t n, char* scratch) {
    char* slot = parameter_slot(n);
    if (slot != nullptr) return slot;
    scratch[0] = 0;
    return scratch;
}

void set_text(char* slot, const char* text) {
    std::strncpy(slot, text, kParameterText);
    slot[kParameterText] = 0;
}

uint16_t truncate_at(char* slot, const char* text) {
    const int at = find_pattern(slot, text);
    if (at < 0) return 0;
    slot[at] = 0;
    return 1;
}

uint16_t keep_after(char* slot, const char* text) {
    const int at = find_pattern(slot, text);
    if (at < 0) return 0;
    const char* rest = slot + at + std::strlen(text);
    std::memmove(slot, rest, std::strlen(rest) + 1);
    return 1;
}

void time_of_day(char* slot, uint16_t counter) {
    const platform::DosTime t = platform::dos_get_time();
    format_into(slot, shared::kParameterSlotSize, "%02d:%02d:%02d", t.hours, t.minutes, t.seconds);
    set_counter(counter, static_cast<uint16_t>(t.hours * 60 + t.minutes));
}

// The year counts from 1900: years after 1999 give three digits ("12-22-126").
void date(char* slot) {
    const platform::DosDate d = platform::dos_get_date();
    format_into(slot, shared::kParameterSlotSize, "%02d-%02d-%02d", d.month, d.day, d.year - 1900);
    if (slot[0] == '0') slot[0] = ' ';
}

void connect_time(char* slot, uint16_t counter) {
    update_connect_clock();
    const uint16_t seconds = session().connect_seconds;
    set_counter(counter, seconds);
    format_into(slot, shared::kParameterSlotSize, "%02d:%02d:%02d", seconds / 3600,
                seconds % 3600 / 60, seconds % 60);
}

uint16_t read_into(char* slot, const char* pattern) {
    const int read = read_input_line(pattern);
    set_text(slot, read ? expansion_text() : "");
    return static_cast<uint16_t>(read);
}

// FPA's reply: the remote's line up to its CR, edited by BS and DEL, shown
// in full and kept to 80 characters; 0 (empty) when none comes within the
// default time or ESC is typed.
uint16_t read_reply(char* slot) {
    SessionImage& s = session();
    discard_remote_input();
    const uint32_t mark = time_of_day_hundredths();
    int length = 0;
    for (;;) {
        uint8_t byte = 0;
        if (ring_get(s.remote_input, &byte)) {
            byte &= 0x7F;
            if (byte == kDelete || byte == kBackspace) {
                if (length > 0) {
                    show_received(kBackspace);
                    show_received(' ');
                    show_received(kBackspace);
                    --length;
                }
            } else if (byte == kCr) {
                show_received(byte);
                slot[length] = 0;
                return 1;
            } else if (byte >= ' ') {
                show_received(byte);
                if (length < kParameterText) slot[length++] = static_cast<char>(byte);
            }
            continue;
        }
        keep_line_served();
        // Neither a time-out nor ESC leaves half a reply behind.
        if (tenths_since(mark) / 10 > exec_header().default_time || read_key_for_escape() == kEsc) {
            slot[0] = 0;
            return 0;
        }
    }
}

uint16_t send_and_read_reply(char* slot, const char* text) {
    WaitTest keys_sent{WaitKind::key_queue_empty};
    (void)wait_until(kReplyKeySeconds, keys_sent);
    for (const char* p = text; *p; ++p) type_to_remote(static_cast<uint8_t>(*p));
    return read_reply(slot);
}

}  // namespace

uint16_t run_parameter_group() {
    const SessionImage& s = session();
    char scratch[shared::kParameterSlotSize];
    char* slot = slot_of(s.arg1_value, scratch);
    const uint16_t arg2 = s.arg2_value;
    char text[kExpandedTextMax + 1];
    switch (s.current_operation) {
        case kSpa:
            set_text(slot, argument_text(arg2, text));
            return 1;
        case kKpa:
            (void)question_line(argument_text(arg2, text), slot);
            return 1;
        case kTru:
            return truncate_at(slot, argument_text(arg2, text));
        case kCut:
            return keep_after(slot, argument_text(arg2, text));
        case kTod:
            time_of_day(slot, arg2);
            return 1;
        case kDat:
            date(slot);
            return 1;
        case kCon:
            connect_time(slot, arg2);
            return 1;
        case kRpa:
            return read_into(slot, argument_text(arg2, text));
        case kPma:
            return find_pattern(slot, argument_text(arg2, text)) >= 0;
        case kFpa:
            return send_and_read_reply(slot, argument_text(arg2, text));
        default:
            return 1;
    }
}

}  // namespace zemlar2
