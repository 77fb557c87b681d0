// The console's public operations: output through the model to the host,
// key groups from the host keyboard, and the host terminal's lifetime.
#include "platform/console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/console_feed.h"
#include "platform/console_host.h"
#include "platform/console_keys.h"
#include "platform/console_model.h"
#include "platform/cpu.h"
#include "platform/idle.h"
#include "platform/process.h"
#include "platform/screen_lines.h"

namespace platform {

namespace {

using namespace detail;

constexpr uint8_t kEsc = 27;
// A lone Esc: no further byte within this time (host bytes of one sequence
// arrive together, well inside it, even over a network).
constexpr int64_t kEscapeTimeoutNs = 50'000'000;
constexpr size_t kReadChunk = 256;
constexpr int kAddressBias = 32;

struct Console {
    ConsoleProfile profile;
    bool open;
    HostTerminal terminal;
    ConsoleModel model;
    HostState host;
    KeyDecoder keys;
    KeyGroups queue;      // keys not yet started
    std::string current;  // the key being delivered
    size_t current_pos;
    bool owe_nothing;  // one 0 is due before the next key
    bool input_ended;  // the host keyboard hung up
    int64_t last_input_ns;
    bool held_esc;                // h19: an ESC not passed on until we know it is not ESC n
    std::string remote_sequence;  // h19: a remote's sequence not yet whole
    std::string memory_output;
};

Console con;
HostBuffer out_buffer;

// The host title we show, and whether the one found is saved on the
// terminal's title stack (to be brought back when we let go of it).
std::string host_title;
bool title_pushed = false;

// What the crash handler needs, ready before anything can go wrong.
volatile sig_atomic_t crash_armed = 0;
termios crash_termios;
int crash_in_fd = -1;
int crash_out_fd = -1;
char crash_text[64];
size_t crash_text_size = 0;

bool exit_hook_installed = false;

// A resized host terminal keeps what it can of the screen, or nothing; once
// it is big enough again the screen is drawn anew from the model.
volatile sig_atomic_t host_resized = 0;
struct sigaction resize_saved {};
bool resize_handler_installed = false;

void note_resize(int) {
    host_resized = 1;
}

void watch_resizes() {
    if (resize_handler_installed) return;
    struct sigaction resize {};
    resize.sa_handler = note_resize;
    sigemptyset(&resize.sa_mask);
    // Other calls carry on; an idle wait's poll() wakes for it all the same.
    resize.sa_flags = SA_RESTART;
    resize_handler_installed = sigaction(SIGWINCH, &resize, &resize_saved) == 0;
}

void unwatch_resizes() {
    if (!resize_handler_installed) return;
    sigaction(SIGWINCH, &resize_saved, nullptr);
    resize_handler_installed = false;
    host_resized = 0;
}

int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool owns_terminal() {
    return con.profile == ConsoleProfile::ansi || con.profile == ConsoleProfile::h19;
}

// Whether keys come from the host's keyboard (not a test's, nor the lines
// the machine types for a run without one).
bool reads_keyboard() {
    return con.profile != ConsoleProfile::memory && con.profile != ConsoleProfile::headless &&
           !feed_replaces_keyboard();
}

void drain(HostBuffer& buffer) {
    if (buffer.size == 0) return;
    if (con.profile == ConsoleProfile::memory)
        con.memory_output.append(buffer.data, buffer.size);
    else if (con.profile == ConsoleProfile::headless)
        ;  // nothing is drawn
    else if (con.open && con.terminal.out_fd >= 0)
        (void)host_write_all(con.terminal.out_fd, buffer.data, buffer.size);
    buffer.size = 0;
}

void crash_restore() {
    if (!crash_armed) return;
    tcsetattr(crash_in_fd, TCSANOW, &crash_termios);
    ssize_t ignored = write(crash_out_fd, crash_text, crash_text_size);
    (void)ignored;
}

// What gives the terminal back, the title found on it included.
// The title put back, then the terminal; the cursor at the start of model
// row free_row (below the screen unless said).
std::string restore_text(int free_row = ConsoleScreen::kRows) {
    std::string pop = title_pushed ? kHostTitlePop : "";
    return pop + host_restore_text(con.profile, free_row);
}

void arm_crash_restore() {
    std::string text = restore_text();
    crash_text_size = text.size() < sizeof(crash_text) ? text.size() : sizeof(crash_text);
    std::memcpy(crash_text, text.data(), crash_text_size);
    crash_termios = con.terminal.saved;
    crash_in_fd = con.terminal.in_fd;
    crash_out_fd = con.terminal.out_fd;
    crash_armed = 1;
    set_crash_hook(crash_restore);
}

// The title on an owned ansi terminal, saving the one found first.
void show_title() {
    if (con.profile != ConsoleProfile::ansi || !con.terminal.owned || host_title.empty()) return;
    if (!title_pushed) {
        host_put(out_buffer, kHostTitlePush, sizeof kHostTitlePush - 1);
        title_pushed = true;
        arm_crash_restore();
    }
    std::string text = host_title_text(host_title);
    host_put(out_buffer, text.data(), text.size());
}

void restore_at_exit() {
    console_close();
}

// Gives the host terminal back: buffered output, restore text, settings.
// The shell's prompt or a host command's output comes under what is shown.
void release_terminal() {
    drain(out_buffer);
    std::string text = restore_text(host_first_free_row(con.model.screen));
    title_pushed = false;
    (void)host_write_all(con.terminal.out_fd, text.data(), text.size());
    host_terminal_restore(con.terminal);
    crash_armed = 0;
    idle_unwatch(con.terminal.in_fd);
}

void reset_state(ConsoleProfile profile, int in_fd, int out_fd) {
    con.profile = profile;
    con.terminal = HostTerminal{in_fd, out_fd, {}, false};
    model_reset(con.model);
    con.host = host_state_initial(profile != ConsoleProfile::memory && !host_locale_utf8()
                                      ? LineDrawing::dec
                                      : LineDrawing::utf8);
    keys_reset(con.keys);
    con.queue.clear();
    con.current.clear();
    con.current_pos = 0;
    con.owe_nothing = false;
    con.input_ended = false;
    con.last_input_ns = 0;
    con.held_esc = false;
    con.memory_output.clear();
    out_buffer.size = 0;
    out_buffer.drain = drain;
}

// The ESC n answer comes before anything typed, as the terminal's would.
void answer_cursor_position() {
    const ConsoleScreen& s = con.model.screen;
    std::string answer{static_cast<char>(kEsc), 'Y', static_cast<char>(s.cursor_row + kAddressBias),
                       static_cast<char>(s.cursor_column + kAddressBias)};
    con.queue.push_front(std::move(answer));
}

// h19 host: bytes pass unchanged, except ESC n, which the model answers
// (the terminal's own answer would arrive as a second one).
// A remote's sequence for an H19 host, once whole: what the model made of
// it, so that the 25th line, which the program enabled on the terminal, is
// not the remote's there either.
void pass_remote_sequence_to_h19(const std::string& sequence, const H19Op& op) {
    const ConsoleScreen& s = con.model.screen;
    switch (op.kind) {
        case H19OpKind::report_cursor:
            return;  // the model has answered
        case H19OpKind::cursor_address: {
            const char to[] = {static_cast<char>(kEsc), 'Y',
                               static_cast<char>(s.cursor_row + kAddressBias),
                               static_cast<char>(s.cursor_column + kAddressBias)};
            host_put(out_buffer, to, sizeof to);
            return;
        }
        case H19OpKind::set_mode:
        case H19OpKind::reset_mode:
            if (op.a == '1') return;  // the 25th line's own switch
            break;
        case H19OpKind::reset:
            host_put(out_buffer, sequence.data(), sequence.size());
            host_put(out_buffer, "\x1bx1", 3);
            return;
        default:
            break;
    }
    host_put(out_buffer, sequence.data(), sequence.size());
}

void pass_to_h19(uint8_t byte, const H19Op& op) {
    if (con.model.remote && (!con.remote_sequence.empty() || (byte & 0x7F) == kEsc)) {
        con.remote_sequence.push_back(static_cast<char>(byte));
        if (con.model.state != H19ParseState::ground && con.remote_sequence.size() < 64) return;
        std::string sequence;
        sequence.swap(con.remote_sequence);
        pass_remote_sequence_to_h19(sequence, op);
        return;
    }
    if (con.held_esc) {
        con.held_esc = false;
        if (op.kind == H19OpKind::report_cursor) return;
        char esc = static_cast<char>(kEsc);
        host_put(out_buffer, &esc, 1);
    }
    if ((byte & 0x7F) == kEsc && con.model.state == H19ParseState::escape) {
        con.held_esc = true;
        return;
    }
    char ch = static_cast<char>(byte);
    host_put(out_buffer, &ch, 1);
}

// A redraw for an H19 host, in its own sequences.
void redraw_h19() {
    const ConsoleScreen& s = con.model.screen;
    std::string text =
        "\x1bz\x1by@\x1bx1\x1bH\x1b"
        "E";
    bool reverse = false;
    bool graphics = false;
    for (int row = 0; row < ConsoleScreen::kRows; ++row) {
        text += {static_cast<char>(kEsc), 'Y', static_cast<char>(row + kAddressBias),
                 static_cast<char>(kAddressBias)};
        for (int column = 0; column < ConsoleScreen::kColumns; ++column) {
            // The last cell of the 25th line would wrap; leave it.
            if (row == ConsoleScreen::kRows - 1 && column == kLastColumn) break;
            const ConsoleCell& cell = s.cells[row][column];
            if (cell.reverse != reverse) text += cell.reverse ? "\x1bp" : "\x1bq";
            if (cell.graphics != graphics)
                text += cell.graphics ? "\x1b"
                                        "F"
                                      : "\x1bG";
            reverse = cell.reverse;
            graphics = cell.graphics;
            text += static_cast<char>(cell.ch);
        }
    }
    text += "\x1bq\x1bG";
    if (!s.line25_enabled) text += "\x1by1";
    if (!s.wrap) text += "\x1bw";
    text += {static_cast<char>(kEsc), 'Y', static_cast<char>(s.cursor_row + kAddressBias),
             static_cast<char>(s.cursor_column + kAddressBias)};
    if (!s.cursor_visible) text += "\x1bx5";
    host_put(out_buffer, text.data(), text.size());
}

// The whole screen from the model, in the host's own sequences.
void redraw_host() {
    host_resized = 0;
    if (con.profile == ConsoleProfile::h19)
        redraw_h19();
    else if (con.profile != ConsoleProfile::plain)
        host_redraw(con.host, out_buffer, con.model.screen);
}

// After a resize, once the terminal holds the whole screen again.
[[gnu::noinline]] void redraw_after_resize() {
    host_resized = 0;
    if (!con.terminal.owned) return;  // the resume redraws
    winsize size{};
    if (ioctl(con.terminal.out_fd, TIOCGWINSZ, &size) != 0 || size.ws_row < ConsoleScreen::kRows ||
        size.ws_col < ConsoleScreen::kColumns)
        return;
    redraw_host();
    drain(out_buffer);
}

// Moves what the host keyboard has sent into the key queue.
[[gnu::noinline]] void read_keyboard() {
    int fd = con.terminal.in_fd;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
        uint8_t bytes[kReadChunk];
        ssize_t n = (p.revents & POLLIN) ? read(fd, bytes, sizeof(bytes)) : 0;
        if (n > 0) {
            con.last_input_ns = monotonic_ns();
            for (ssize_t i = 0; i < n; ++i) {
                if (con.profile == ConsoleProfile::plain)
                    con.queue.emplace_back(1, static_cast<char>(bytes[i]));
                else
                    keys_feed(con.keys, bytes[i], con.queue);
            }
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // Hung up or gone: stop polling it, or every idle wait would spin.
            con.input_ended = true;
            idle_unwatch(fd);
        }
    } else {
        host_drained(fd, POLLIN);
    }
}

// A lone Esc (or an unfinished sequence) that waited long enough is a key.
[[gnu::noinline]] void expire_keys() {
    if (con.input_ended || monotonic_ns() - con.last_input_ns >= kEscapeTimeoutNs)
        keys_expire(con.keys, con.queue);
}

void read_host_input() {
    if (host_resized) redraw_after_resize();
    if (!reads_keyboard() || !con.open || con.input_ended) return;
    // The shared poll says when the keyboard may have sent something; only
    // then is it asked directly, so a busy or idle loop makes no system call.
    if (host_ready(con.terminal.in_fd, POLLIN)) read_keyboard();
    if (keys_waiting(con.keys)) expire_keys();
}

bool key_pending() {
    return con.current_pos < con.current.size() || con.owe_nothing || !con.queue.empty();
}

// A key waiting to be taken, an unfinished sequence that times out into one,
// or a resize to redraw: the idle sleep may not outlast the next hundredth.
uint32_t console_idle_limit() {
    return key_pending() || keys_waiting(con.keys) || host_resized ? 1 : kLongestIdleSleep;
}

uint8_t next_key_byte() {
    if (con.current_pos >= con.current.size()) {
        if (con.owe_nothing) {
            con.owe_nothing = false;
            return 0;
        }
        if (con.queue.empty() && detail::feed_on) feed_keys(con.queue);
        if (con.queue.empty()) read_host_input();
        if (con.queue.empty()) {
            if (detail::screen_lines_watching) screen_lines_poll();
            // Output is flushed by the idle wait that many empty polls lead
            // to, not here: this runs once per pass of every busy loop.
            note_idle();
            return 0;
        }
        con.current = std::move(con.queue.front());
        con.queue.pop_front();
        con.current_pos = 0;
        if (con.current.empty()) return 0;
    }
    uint8_t byte = static_cast<uint8_t>(con.current[con.current_pos++]);
    if (con.current_pos == con.current.size()) con.owe_nothing = true;
    note_activity();
    return byte;
}

// DOS 01h (or 07h without echo) for a command-line program: one key,
// without waiting for Enter.
uint8_t plain_input(bool echo) {
    console_flush();
    int fd = con.terminal.in_fd;
    termios saved{};
    bool tty = tcgetattr(fd, &saved) == 0;
    if (tty) {
        termios single = saved;
        single.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        single.c_cc[VMIN] = 1;
        single.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &single);
    }
    uint8_t byte = 0;
    ssize_t n;
    do {
        n = read(fd, &byte, 1);
    } while (n < 0 && errno == EINTR && stop_request() == 0);
    if (tty) tcsetattr(fd, TCSANOW, &saved);
    check_stop_request();
    if (n != 1) return 0;
    if (echo) {
        console_out(byte);
        console_flush();
    }
    return byte;
}

// Waits for one key byte; 0 when nothing more can come.
uint8_t wait_for_key_byte(bool echo) {
    service_point();
    dos_check_break();
    if (con.profile == ConsoleProfile::plain) return plain_input(echo);
    for (;;) {
        uint8_t byte = next_key_byte();
        if (byte != 0) {
            if (echo) console_out(byte);
            return byte;
        }
        // Nothing more can come: tests' pushed keys are all taken, or the
        // keyboard hung up.
        if (!key_pending() && (!reads_keyboard() || con.input_ended)) return 0;
        service_point();
        dos_check_break();
    }
}

[[maybe_unused]] const bool initialised = [] {
    reset_state(ConsoleProfile::memory, -1, -1);
    con.open = true;
    return true;
}();

}  // namespace

bool console_open(ConsoleProfile profile, int in_fd, int out_fd, std::string* error) {
    if (con.open) console_close();
    reset_state(profile, in_fd, out_fd);
    if (owns_terminal()) {
        if (!host_terminal_probe(con.terminal, profile == ConsoleProfile::ansi, error)) {
            reset_state(ConsoleProfile::memory, -1, -1);
            con.open = true;
            return false;
        }
        arm_crash_restore();
        host_terminal_raw(con.terminal);
        if (profile == ConsoleProfile::ansi) host_setup_sequence(con.host, out_buffer);
        show_title();
        if (!feed_replaces_keyboard()) idle_watch(in_fd, POLLIN);
        watch_resizes();
        if (!exit_hook_installed) {
            exit_hook_installed = true;
            std::atexit(restore_at_exit);
        }
    }
    con.open = true;
    idle_add_hook(console_flush);
    idle_add_limit(console_idle_limit);
    console_flush();
    return true;
}

void console_close() {
    if (!con.open) return;
    screen_lines_flush();
    if (con.held_esc) {
        char esc = static_cast<char>(kEsc);
        host_put(out_buffer, &esc, 1);
        con.held_esc = false;
    }
    if (owns_terminal() && con.terminal.owned) release_terminal();
    unwatch_resizes();
    drain(out_buffer);
    con.open = false;
}

void console_suspend() {
    // What the screen shows comes before what a host command writes.
    screen_lines_flush();
    if (owns_terminal() && con.terminal.owned)
        release_terminal();
    else
        drain(out_buffer);
}

void console_resume() {
    if (owns_terminal()) {
        if (con.terminal.owned) return;
        arm_crash_restore();
        host_terminal_raw(con.terminal);
        if (!con.input_ended && !feed_replaces_keyboard()) idle_watch(con.terminal.in_fd, POLLIN);
        show_title();
    }
    redraw_host();
    console_flush();
}

ConsoleProfile console_profile() {
    return con.profile;
}

void console_set_title(const std::string& title) {
    if (title == host_title) return;
    host_title = title;
    show_title();
}

namespace {

// Everything but plain text: the model decodes and the host's sequences
// follow. Apart, so that plain text costs no more than its few tests.
[[gnu::noinline]] void console_out_decoded(uint8_t byte) {
    if (con.profile == ConsoleProfile::plain) {
        char ch = static_cast<char>(byte);
        host_put(out_buffer, &ch, 1);
    } else {
        const ConsoleScreen& s = con.model.screen;
        int row = s.cursor_row;
        int column = s.cursor_column;
        // The remote's bytes are watched by console_out_remote.
        const bool watched = detail::screen_lines_watching && !con.model.remote;
        if (watched) screen_lines_before(con.model, byte, false);
        H19Op op = model_feed(con.model, byte);
        if (watched) screen_lines_after(con.model);
        if (op.kind == H19OpKind::report_cursor) answer_cursor_position();
        if (con.profile == ConsoleProfile::h19)
            pass_to_h19(byte, op);
        else if (op.kind != H19OpKind::none && con.profile != ConsoleProfile::headless)
            host_translate(con.host, out_buffer, s, op, row, column);
    }
    if (out_buffer.size >= HostBuffer::kFlushAt) drain(out_buffer);
}

}  // namespace

void console_out(uint8_t byte) {
    note_activity();
    if (con.profile == ConsoleProfile::ansi && host_takes_plain_text(con.host) &&
        out_buffer.size < HostBuffer::kFlushAt && model_feed_plain_text(con.model, byte)) {
        // Text between sequences, the bulk of what a remote sends.
        out_buffer.data[out_buffer.size++] = static_cast<char>(byte);
        return;
    }
    if (con.profile == ConsoleProfile::headless && model_feed_plain_text(con.model, byte)) return;
    console_out_decoded(byte);
}

void console_out_remote(uint8_t byte) {
    con.model.remote = true;
    if (detail::screen_lines_watching) {
        screen_lines_before(con.model, byte, true);
        console_out(byte);
        screen_lines_after(con.model);
    } else {
        console_out(byte);
    }
    con.model.remote = false;
}

void dos_display_output(uint8_t byte) {
    console_out(byte);
}

void console_flush() {
    drain(out_buffer);
}

uint8_t dos_direct_console_input() {
    service_point();
    dos_check_break();
    return next_key_byte();
}

uint8_t dos_console_input_echo() {
    return wait_for_key_byte(true);
}

uint8_t dos_console_input_no_echo() {
    return wait_for_key_byte(false);
}

bool console_take_break_key() {
    if (reads_keyboard() && con.open && !con.input_ended) read_keyboard();
    for (auto key = con.queue.begin(); key != con.queue.end(); ++key) {
        if (*key == "\x03") {
            // DOS forgets what was typed ahead of a break.
            con.queue.erase(con.queue.begin(), key + 1);
            return true;
        }
    }
    return false;
}

const ConsoleScreen& console_screen() {
    return con.model.screen;
}

std::string console_row_text(int row) {
    if (row < 0 || row >= ConsoleScreen::kRows) return std::string();
    std::string text(ConsoleScreen::kColumns, ' ');
    for (int c = 0; c < ConsoleScreen::kColumns; ++c)
        text[c] = static_cast<char>(con.model.screen.cells[row][c].ch);
    return text;
}

void console_push_key(const std::string& group) {
    if (!group.empty()) con.queue.push_back(group);
    idle_add_limit(console_idle_limit);
}

void console_push_host_input(const std::string& bytes) {
    for (char ch : bytes) {
        if (con.profile == ConsoleProfile::plain)
            con.queue.emplace_back(1, ch);
        else
            keys_feed(con.keys, static_cast<uint8_t>(ch), con.queue);
    }
}

std::string console_take_host_output() {
    drain(out_buffer);
    std::string taken;
    taken.swap(con.memory_output);
    return taken;
}

void console_input_timeout() {
    keys_expire(con.keys, con.queue);
}

}  // namespace platform
