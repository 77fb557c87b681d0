// Command group 3: counters, flags, questions to the user, timed waits, the
// save and send files, and slave mode.
#include <cstring>

#include "zemlar2/autopilot/groups.h"
#include "zemlar2/autopilot/questions.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/autopilot/script_files.h"
#include "zemlar2/autopilot/timed_waits.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/slave/slave_mode.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/display.h"
#include "zemlar2/transfer/file_records.h"

namespace zemlar2 {

namespace {

enum CounterOperation : uint8_t {
    kDel = 0,
    kTim = 1,
    kHan = 2,
    kFil = 3,
    kAle = 4,
    kOse = 5,
    kOsa = 6,
    kAdd = 7,
    kSub = 8,
    kMul = 9,
    kDiv = 10,
    kAnd = 11,
    kIor = 12,
    kEqu = 14,
    kGre = 15,
    kLes = 16,
    kCde = 17,
    kEra = 18,
    kKco = 19,
    kAsk = 20,
    kKfl = 21,
    kGnu = 22,
    kScr = 23,
    kSfl = 24,
    kSla = 25,
};

// ADD, SUB, MUL and DIV on counter n, wrapping in 16 bits; DIV by 0 gives 0.
uint16_t change_counter(uint8_t operation, uint16_t n, uint16_t value) {
    const uint16_t old = counter_value(n);
    uint16_t now = old;
    if (operation == kAdd) now = static_cast<uint16_t>(old + value);
    if (operation == kSub) now = static_cast<uint16_t>(old - value);
    if (operation == kMul) now = static_cast<uint16_t>(uint32_t{old} * value);
    if (operation == kDiv) now = static_cast<uint16_t>(value == 0 ? 0 : old / value);
    set_counter(n, now);
    return 1;
}

// FIL: the file's size in 128-byte records into counter n.
uint16_t file_size_into(const char* name, uint16_t n) {
    const uint16_t records = file_records(name);
    set_counter(n, records);
    return records != 0;
}

// KCO: a number from the user into counter n (kept on ESC).
uint16_t ask_counter(uint16_t n, const char* prompt) {
    shared::Le16 value{};
    value = counter_value(n);
    (void)question_integer(prompt, &value);
    set_counter(n, value);
    return 1;
}

// ASK, and KFL into flag n: the answer, No on ESC.
uint16_t ask_question(const char* question) {
    uint8_t answer = 0;
    (void)question_yes_no(question, &answer);
    return answer;
}

// GNU: the first decimal number in text into counter n, in 16 bits.
uint16_t number_into(uint16_t n, const char* text) {
    const char* p = text;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (*p && !digit(*p)) ++p;
    if (!*p) return 0;
    uint16_t number = 0;
    for (; digit(*p); ++p) number = static_cast<uint16_t>(number * 10 + (*p - '0'));
    set_counter(n, number);
    return 1;
}

// SCR: the terminal screen and its copy emptied, the cursor home.
uint16_t clear_terminal_screen() {
    SessionImage& s = session();
    std::memset(s.screen_copy, 0, sizeof s.screen_copy);
    s.screen_top = 0;
    // It leaves the cursor at row 0, column 0.
    clear_screen();
    return 1;
}

// SLA: slave mode with an idle limit, then the run goes on on the terminal
// screen.
uint16_t slave_session(uint16_t minutes) {
    terminal_screen_leave();
    const int result = slave_mode(minutes);
    terminal_screen_enter();
    return static_cast<uint16_t>(result);
}

}  // namespace

uint16_t run_counter_group() {
    const SessionImage& s = session();
    const uint16_t a = s.arg1_value;
    const uint16_t b = s.arg2_value;
    const uint8_t operation = s.current_operation;
    char buffer[kExpandedTextMax + 1];
    switch (operation) {
        case kDel:
            return countdown_delay(a, b);
        case kTim:
            exec_header().default_time = a;
            return 1;
        case kHan:
            hang_up();
            return 1;
        case kFil:
            return file_size_into(argument_text(a, buffer), b);
        case kAle:
            return sound_alarm(argument_text(a, buffer), b);
        case kOse:
            return script_open_send_file(argument_text(a, buffer), b);
        case kOsa:
            return script_open_save_file(argument_text(a, buffer), b);
        case kAdd:
        case kSub:
        case kMul:
        case kDiv:
            return change_counter(operation, a, b);
        case kAnd:
            return flag_value(a) != 0 && flag_value(b) != 0;
        case kIor:
            return flag_value(a) != 0 || flag_value(b) != 0;
        case kEqu:
            return counter_value(a) == b;
        case kGre:
            return counter_value(a) > b;
        case kLes:
            return counter_value(a) < b;
        case kCde:
            settings().char_delay_ms = a;
            return 1;
        case kEra:
            return script_erase_file(argument_text(a, buffer));
        case kKco:
            return ask_counter(a, argument_text(b, buffer));
        case kAsk:
            return ask_question(argument_text(a, buffer));
        case kKfl: {
            const uint16_t answer = ask_question(argument_text(b, buffer));
            set_flag(a, static_cast<uint8_t>(answer));
            return answer;
        }
        case kGnu:
            return number_into(a, argument_text(b, buffer));
        case kScr:
            return clear_terminal_screen();
        case kSfl:
            set_flag(a, static_cast<uint8_t>(b));
            return 1;
        case kSla:
            return slave_session(a);
        default:
            // Operation 13 does nothing, as does one this program does not know.
            return 1;
    }
}

}  // namespace zemlar2
