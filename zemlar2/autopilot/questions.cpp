/*
 * Puts a script's question on the terminal screen and brings back the reply. Each question prints
 * its prompt, remembers where the cursor then stands, asks there, and prints the reply from that
 * same spot. ESC gives 0 and leaves its mark in the session's run_state, yet the reply line is
 * still printed.
 */
#include "zemlar2/autopilot/questions.h"

#include "platform/console_feed.h"
#include "zemlar2/autopilot/run.h"
#include "zemlar2/screen/console_kit.h"
#include "zemlar2/screen/prompts.h"
#include "zemlar2/state/data_segment.h"
#include "zemlar2/terminal/display.h"

namespace zemlar2 {

namespace {

struct Position {
    int row;
    int column;
};

Position show_prompt(const char* prompt) {
    screen_printf("\n%s", prompt);
    // With nobody at the keys, the machine gives each question its line.
    platform::console_prompt_begins();
    const SessionImage& s = session();
    return Position{s.cursor_row, s.cursor_column};
}

// The ask call is this function's argument, so it finishes before console_prompt_ends runs.
int answered(int result, Position at) {
    platform::console_prompt_ends();
    if (!result) session().run_state = kRunEscape;
    move_cursor(at.row, at.column);
    return result;
}

}  // namespace

int question_yes_no(const char* prompt, uint8_t* answer) {
    Position at = show_prompt(prompt);
    int result = answered(ask_yes_no(at.row, at.column, answer), at);
    // ESC prints "No" as well; only the result and run_state tell it from a real no.
    screen_printf("%-3s\n", *answer ? "Yes" : "No");
    return result;
}

int question_integer(const char* prompt, shared::Le16* value) {
    Position at = show_prompt(prompt);
    // A number for a counter is no edit of the setup, whatever the prompt
    // says of other answers.
    const uint8_t modified = session().setup_modified;
    int result = answered(ask_integer(at.row, at.column, 0, 65535, value), at);
    session().setup_modified = modified;
    screen_printf("%-5u\n", static_cast<uint16_t>(*value));
    return result;
}

int question_line(const char* prompt, char* buffer) {
    Position at = show_prompt(prompt);
    // A prompt ending at column 20 leaves 59 characters; past column 79 the room is 0, not
    // negative.
    int room = 79 - at.column;
    if (room < 0) room = 0;
    int result = answered(input_line(at.row, at.column, room, buffer), at);
    // Emptied before the print, so a half-typed line is neither shown nor handed back.
    if (!result) buffer[0] = 0;
    screen_printf("%s\n", buffer);
    return result;
}

}  // namespace zemlar2
