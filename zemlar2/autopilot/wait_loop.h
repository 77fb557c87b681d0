// The autopilot's waits: while a command waits for the remote system, the
// wait loop keeps the line served (received bytes shown, queued keys or the
// send file sent, the printer fed, the clock and the status line kept) until
// its test is met, its time runs out or the user types ESC.
#pragma once

#include <cstdint>

namespace zemlar2 {

// What a wait waits for.
enum class WaitKind : uint8_t {
    new_lines,          // the cursor has gone to another screen line count times
    line_holds_text,    // the cursor's screen line holds text (copied into parameter 9)
    never,              // nothing: the whole time is waited
    something_arrived,  // a byte has come into remote_input
    quiet,              // no byte has come for more than count x 10 tenths
    not_sending,        // the text send has finished
    carrier_held,       // the carrier stays for more than count x 10 + 1 tenths
    key_queue_empty,    // every queued key has been sent
};

// A wait's test with what it keeps between its calls.
struct WaitTest {
    WaitKind kind;
    uint16_t count = 0;          // lines (new_lines) or seconds (quiet, carrier_held)
    const char* text = nullptr;  // the pattern of line_holds_text
    uint32_t quiet_mark = 0;     // quiet: when remote_input last moved
};

// Serves the line until the test is met (its result), the seconds run out
// (0) or ESC is typed (0, run_state 2). With 0 seconds the test is made once.
uint16_t wait_until(uint16_t seconds, WaitTest& test);

// A key for the remote: sent, and in half duplex also shown (a CR as a new line).
void type_to_remote(uint8_t byte);

// Whether the screen-copy line with this index (taken mod 24, unwritten
// cells read as blanks) holds text; when it does, the line is copied into
// parameter 9's slot.
bool screen_line_holds(int index, const char* text);
// What a wait does for the line and the printer while nothing comes: the
// printer fed, the connect clock kept, the remote held back when full.
void keep_line_served();

}  // namespace zemlar2
