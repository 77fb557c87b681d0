// What the machine types for nobody at the keyboard.
#include "platform/console_feed.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console.h"
#include "platform/idle.h"

namespace platform {

namespace detail {
bool feed_on = false;
}  // namespace detail

namespace {

// How the program's screens are told apart, where the program puts them:
// the main menu's title and the prompt under it, and the message that waits
// for ESC.
struct ScreenText {
    int row;
    int column;
    const char* text;
};
constexpr ScreenText kMainMenuTitle{2, 7, "Help Menu"};
constexpr ScreenText kMenuPrompt{16, 11, "<-- Enter a number"};
constexpr ScreenText kWaitsForEsc{24, 51, "Press ESC to continue"};

constexpr char kAutoKey[] = "\x1bJ";  // f0, as an H19 keyboard sends it
constexpr char kEscKey[] = "\x1b";
// Longer lines are cut: no prompt takes more than a screen line.
constexpr size_t kLongestLine = 256;

struct Feed {
    bool run_keys;        // T, Return, AUTO still to type
    int lines_fd;         // where prompt lines come from, -1: none
    bool input_ended;     // its end was read
    bool watching;        // lines_fd is among the idle wait's descriptors
    bool in_prompt;       // a prompt of the program is waiting
    bool line_taken;      // this prompt has had its line
    std::string line;     // the line being read, then typed
    size_t typed;         // characters of it typed so far
    bool line_ready;      // read whole, being typed
    bool escape_pressed;  // for the message on the screen now
};

Feed feed{false, -1, false, false, false, false, std::string(), 0, false, false};

void update_on() {
    detail::feed_on = feed.run_keys || feed.lines_fd >= 0;
}

// Looked at on every empty key poll: the model's cells, no copies.
bool screen_shows(const ScreenText& at) {
    const ConsoleCell* cell = &console_screen().cells[at.row][at.column];
    for (const char* c = at.text; *c; ++c, ++cell)
        if (cell->ch != static_cast<uint8_t>(*c)) return false;
    return true;
}

bool main_menu_up() {
    return screen_shows(kMainMenuTitle) && screen_shows(kMenuPrompt);
}

void watch_lines(bool on) {
    if (on == feed.watching) return;
    feed.watching = on;
    if (on)
        idle_watch(feed.lines_fd, POLLIN);
    else
        idle_unwatch(feed.lines_fd);
}

// Reads what is there of the next line without blocking; true once it is
// whole (or the input has ended: then an empty line means none came).
bool read_line() {
    while (!feed.input_ended) {
        pollfd p{feed.lines_fd, POLLIN, 0};
        int ready = poll(&p, 1, 0);
        if (ready == 0) {
            // Wake the machine when the rest comes.
            watch_lines(true);
            return false;
        }
        char byte = 0;
        ssize_t n = ready > 0 ? read(feed.lines_fd, &byte, 1) : -1;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            feed.input_ended = true;
            break;
        }
        // One byte at a time: what follows the line stays for whoever
        // reads standard input next (a host command, the next prompt).
        if (byte == '\n') {
            watch_lines(false);
            return true;
        }
        if (byte != '\r' && feed.line.size() < kLongestLine) feed.line.push_back(byte);
    }
    watch_lines(false);
    return true;
}

// A key for the prompt now waiting.
void type_for_prompt(detail::KeyGroups& queue) {
    if (feed.line_taken) {
        // More than its line (an answer it refused, a message about it):
        // ESC, as a user who has nothing more to say.
        queue.emplace_back(kEscKey);
        return;
    }
    if (!feed.line_ready) {
        if (!read_line()) return;
        if (feed.input_ended && feed.line.empty()) {
            feed.line_taken = true;
            queue.emplace_back(kEscKey);
            return;
        }
        feed.line_ready = true;
        feed.typed = 0;
    }
    // A key at a time, as typed, so that a prompt that ends at its first
    // key (an alarm) leaves none of the others behind.
    if (feed.typed < feed.line.size()) {
        queue.emplace_back(1, feed.line[feed.typed++]);
        return;
    }
    queue.emplace_back("\r");
    feed.line_taken = true;
    feed.line_ready = false;
    feed.line.clear();
}

}  // namespace

void feed_run_keys() {
    feed.run_keys = true;
    update_on();
}

void feed_prompt_lines(int fd) {
    feed.lines_fd = fd;
    feed.input_ended = false;
    update_on();
}

bool feed_replaces_keyboard() {
    return feed.lines_fd >= 0;
}

void console_prompt_begins() {
    feed.in_prompt = true;
    feed.line_taken = false;
}

void console_prompt_ends() {
    feed.in_prompt = false;
    feed.line_taken = false;
    // A line cut short by the prompt (an alarm takes one key) is used up.
    feed.line_ready = false;
    feed.line.clear();
}

void feed_reset() {
    if (feed.watching) idle_unwatch(feed.lines_fd);
    feed = Feed{false, -1, false, false, false, false, std::string(), 0, false, false};
    update_on();
}

namespace detail {

void feed_keys(KeyGroups& queue) {
    if (feed.run_keys && main_menu_up()) {
        feed.run_keys = false;
        update_on();
        queue.emplace_back("T");
        queue.emplace_back("\r");
        queue.emplace_back(kAutoKey);
        return;
    }
    if (feed.lines_fd < 0) return;
    if (feed.in_prompt) {
        type_for_prompt(queue);
        return;
    }
    // A message that waits for ESC is answered once, as a user would.
    if (!screen_shows(kWaitsForEsc)) {
        feed.escape_pressed = false;
    } else if (!feed.escape_pressed) {
        feed.escape_pressed = true;
        queue.emplace_back(kEscKey);
    }
}

}  // namespace detail

}  // namespace platform
