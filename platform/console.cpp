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

#include "platform/clock.h"
#include "platform/console_feed.h"
#include "platform/console_host.h"
#include "platform/console_host_h19.h"
#include "platform/console_keys.h"
#include "platform/console_model.h"
#include "platform/console_status.h"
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
    H19Host h19;        // an H19 host: sequences not yet whole
    StatusLine status;  // the 25th line on the host
    bool capture;       // tests: a host of that profile in memory
    int capture_rows;   // and its rows
    std::string memory_output;
};

Console con;
HostBuffer out_buffer;
// The host clock's hundredth of the last write to the host.
uint32_t drained_at = 0;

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
    return (con.profile == ConsoleProfile::ansi || con.profile == ConsoleProfile::h19) &&
           !con.capture;
}

// Output kept in memory: the tests' consoles.
bool output_in_memory() {
    return con.profile == ConsoleProfile::memory || con.capture;
}

// The host shows a model's screen (everything but the plain profile).
bool has_model() {
    return con.profile != ConsoleProfile::plain;
}

// Whether keys come from the host's keyboard (not a test's, nor the lines
// the machine types for a run without one).
bool reads_keyboard() {
    return !output_in_memory() && con.profile != ConsoleProfile::headless &&
           !feed_replaces_keyboard();
}

void drain(HostBuffer& buffer) {
    if (buffer.size == 0) return;
    drained_at = clock_hundredths_begun();
    if (output_in_memory())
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

// The title on an owned ansi terminal, saving the one found first; on a
// terminal without a 25th row, that line's text comes first.
void show_title() {
    if (con.profile != ConsoleProfile::ansi || !(con.terminal.owned || con.capture)) return;
    std::string title = host_title;
    if (con.status.no_row && !con.status.title.empty())
        title = con.status.title + (title.empty() ? "" : "  |  " + title);
    if (title.empty()) return;
    if (!title_pushed) {
        host_put(out_buffer, kHostTitlePush, sizeof kHostTitlePush - 1);
        title_pushed = true;
        if (!con.capture) arm_crash_restore();
    }
    std::string text = host_title_text(title);
    host_put(out_buffer, text.data(), text.size());
}

// The host catches up with what the model has and it has not seen yet.
void catch_up_host() {
    StatusLine& st = con.status;
    if (!st.lagging) return;
    if (con.profile == ConsoleProfile::h19) {
        status_catch_up_h19(st, out_buffer, con.model.screen);
    } else if (status_catch_up_ansi(st, con.host, out_buffer, con.model.screen)) {
        show_title();
    }
}

void update_text_hold() {
    con.host.hold_text = status_holds_text(con.status, con.model.screen);
}

// What waits for the host, with the 25th line as it is now.
void settle_host() {
    if (!has_model()) return;
    StatusLine& st = con.status;
    catch_up_host();
    // A drawing of the 25th line that lasts till the host is flushed waits
    // for the user (a message that waits for a key): shown over row 24.
    if (st.no_row && st.depth > 0 && con.model.screen.cursor_row == kStatusRow)
        st.overlay = StatusOverlay::waiting;
    status_lay_overlay(st, con.host, out_buffer, con.model.screen);
    update_text_hold();
}

// The overlay goes (the next key, or the end of what it waited for).
void end_overlay() {
    StatusLine& st = con.status;
    st.overlay = StatusOverlay::none;
    status_lift_overlay(st, con.host, out_buffer, con.model.screen);
    update_text_hold();
}

void restore_at_exit() {
    console_close();
}

// Gives the host terminal back: buffered output, restore text, settings.
// The shell's prompt or a host command's output comes under what is shown.
void release_terminal() {
    settle_host();
    drain(out_buffer);
    int free_row = host_first_free_row(con.model.screen);
    // Without a 25th row, under the last work row is a new line at the bottom.
    if (con.status.no_row && free_row > kLastWorkRow) free_row = ConsoleScreen::kRows;
    std::string text = restore_text(free_row);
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
    con.h19 = H19Host{};
    status_reset(con.status, false);
    con.capture = false;
    con.capture_rows = ConsoleScreen::kRows;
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

// The whole screen from the model, in the host's own sequences.
void redraw_host() {
    host_resized = 0;
    if (!has_model()) return;
    if (con.profile == ConsoleProfile::h19)
        h19_redraw(out_buffer, con.model.screen);
    else
        host_redraw(con.host, out_buffer, con.model.screen);
    status_host_redrawn(con.status, con.model.screen);
    settle_host();
}

// Whether the host has a row for the 25th line (an ansi host may have 24).
void set_host_rows(int rows) {
    bool no_row = con.profile != ConsoleProfile::h19 && rows < ConsoleScreen::kRows;
    if (no_row == con.status.no_row) return;
    con.status.no_row = no_row;
    con.host.no_status_row = no_row;
    con.status.overlay = StatusOverlay::none;
    con.status.title.clear();
    if (no_row) con.status.title = status_title_text(con.model.screen);
    show_title();
}

// The host's rows when the console takes it (once a run: a host command
// meanwhile gives it back for a while only). On 24 rows the start says how
// the 25th line can be seen.
void take_host_rows(int rows) {
    set_host_rows(rows);
    if (!con.status.no_row) return;
    status_set_hint(con.status, kLine25Hint);
    con.status.overlay = StatusOverlay::hint;
}

// After a resize, once the terminal holds the screen again: the 25th line
// moves between its row and the title.
[[gnu::noinline]] void redraw_after_resize() {
    host_resized = 0;
    if (!con.terminal.owned && !con.capture) return;  // the resume redraws
    int rows = con.capture_rows;
    int columns = ConsoleScreen::kColumns;
    if (!con.capture && !host_terminal_size(con.terminal.out_fd, &rows, &columns)) return;
    int least = con.profile == ConsoleProfile::h19 ? ConsoleScreen::kRows : kLeastHostRows;
    if (rows < least || columns < ConsoleScreen::kColumns) return;
    set_host_rows(rows);
    redraw_host();
    drain(out_buffer);
}

// The key that shows the 25th line over row 24, as the key decoder delivers it.
bool is_show_line25_key(const std::string& group) {
    return group == kShowLine25Key;
}

// Keys just decoded (from `from` on in the queue): the key that shows the
// 25th line is the machine's and is taken out; any other ends what an
// earlier one showed.
void take_machine_keys(size_t from) {
    StatusLine& st = con.status;
    for (size_t i = from; i < con.queue.size();) {
        if (is_show_line25_key(con.queue[i])) {
            con.queue.erase(con.queue.begin() + static_cast<long>(i));
            if (st.no_row && st.overlay != StatusOverlay::waiting)
                st.overlay = StatusOverlay::asked;
            continue;
        }
        if (st.overlay == StatusOverlay::asked || st.overlay == StatusOverlay::hint) end_overlay();
        ++i;
    }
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
            size_t from = con.queue.size();
            for (ssize_t i = 0; i < n; ++i) {
                if (con.profile == ConsoleProfile::plain)
                    con.queue.emplace_back(1, static_cast<char>(bytes[i]));
                else
                    keys_feed(con.keys, bytes[i], con.queue);
            }
            if (has_model()) take_machine_keys(from);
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
    if (con.input_ended || monotonic_ns() - con.last_input_ns >= kEscapeTimeoutNs) {
        size_t from = con.queue.size();
        keys_expire(con.keys, con.queue);
        take_machine_keys(from);
    }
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
            // to, not here: this runs once per pass of every busy loop. A
            // loop busy for longer (a script that runs on without waiting)
            // has what it wrote shown a hundredth later at most.
            if (out_buffer.size > 0 && clock_hundredths_begun() != drained_at) drain(out_buffer);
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
        int rows = 0;
        if (!host_terminal_probe(con.terminal, profile == ConsoleProfile::ansi, &rows, error)) {
            reset_state(ConsoleProfile::memory, -1, -1);
            con.open = true;
            return false;
        }
        arm_crash_restore();
        host_terminal_raw(con.terminal);
        if (profile == ConsoleProfile::ansi) {
            host_setup_sequence(con.host, out_buffer);
            take_host_rows(rows);
        }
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
    if (owns_terminal() && con.terminal.owned) release_terminal();
    if (con.capture) title_pushed = false;  // that host is gone with its title
    unwatch_resizes();
    drain(out_buffer);
    con.open = false;
}

void console_suspend() {
    // What the screen shows comes before what a host command writes.
    screen_lines_flush();
    if (owns_terminal() && con.terminal.owned) {
        release_terminal();
    } else {
        settle_host();
        drain(out_buffer);
    }
}

void console_resume() {
    if (owns_terminal()) {
        if (con.terminal.owned) return;
        arm_crash_restore();
        host_terminal_raw(con.terminal);
        if (!con.input_ended && !feed_replaces_keyboard()) idle_watch(con.terminal.in_fd, POLLIN);
        // Resized meanwhile, perhaps.
        int rows = 0, columns = 0;
        if (host_terminal_size(con.terminal.out_fd, &rows, &columns) && rows >= kLeastHostRows)
            set_host_rows(rows);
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
        ConsoleModel& m = con.model;
        StatusLine& st = con.status;
        const ConsoleScreen& s = m.screen;
        int row = s.cursor_row;
        int column = s.cursor_column;
        // The remote's bytes are watched by console_out_remote.
        const bool watched = detail::screen_lines_watching && !m.remote;
        if (watched) screen_lines_before(m, byte, false);
        H19Op op = model_decode(m, byte);
        // The 25th line's drawing may wait for the host (console_status.h);
        // anything else finds the host caught up first.
        StatusRoute route = status_route(st, op, m);
        if (route == StatusRoute::deferred) {
            status_will_lag(st, s);
        } else if (route == StatusRoute::direct) {
            if (st.overlay_laid) status_lift_overlay(st, con.host, out_buffer, s);
            catch_up_host();
        }
        if (op.kind != H19OpKind::none) model_apply(m, op);
        if (watched) screen_lines_after(m);
        if (op.kind == H19OpKind::report_cursor) answer_cursor_position();
        // The program's own screen again, once it draws outside its 25th line.
        if (!m.remote && st.depth == 0 && route != StatusRoute::nothing) st.screen_remote = false;
        if (con.profile == ConsoleProfile::h19)
            h19_pass(con.h19, st, out_buffer, m, byte, op, route);
        else if ((route == StatusRoute::direct || route == StatusRoute::aside) &&
                 con.profile != ConsoleProfile::headless)
            host_translate(con.host, out_buffer, s, op, row, column);
        update_text_hold();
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
    const StatusLine& st = con.status;
    if (st.depth > 0 && st.lagging && !con.model.remote &&
        con.model.screen.cursor_row == kStatusRow && model_feed_plain_text(con.model, byte))
        return;  // the program's text on its 25th line: the host is told at the end
    console_out_decoded(byte);
}

void console_out_remote(uint8_t byte) {
    StatusLine& st = con.status;
    // Text between sequences, as console_out takes it, without the rounds
    // below: the bulk of what a remote sends.
    if (con.profile == ConsoleProfile::ansi && !st.set_aside && !detail::screen_lines_watching &&
        host_takes_plain_text(con.host) && out_buffer.size < HostBuffer::kFlushAt) {
        con.model.remote = true;
        bool plain = model_feed_plain_text(con.model, byte);
        con.model.remote = false;
        if (plain) {
            note_activity();
            out_buffer.data[out_buffer.size++] = static_cast<char>(byte);
            st.screen_remote = true;
            return;
        }
    }
    // In the middle of the program's drawing (it does not happen, but
    // should it), the remote's byte gets the remote's modes.
    bool set_aside = st.set_aside;
    if (set_aside) status_swap_aside(st, con.model.screen);
    con.model.remote = true;
    if (detail::screen_lines_watching) {
        screen_lines_before(con.model, byte, true);
        console_out(byte);
        screen_lines_after(con.model);
    } else {
        console_out(byte);
    }
    con.model.remote = false;
    st.screen_remote = true;
    if (set_aside) {
        status_will_lag(st, con.model.screen);
        status_swap_aside(st, con.model.screen);
        update_text_hold();
    }
}

void console_status_begin() {
    if (!has_model()) return;
    status_begin(con.status, con.model.screen);
    update_text_hold();
}

void console_status_end() {
    if (!has_model()) return;
    StatusLine& st = con.status;
    if (st.depth == 0) return;
    status_end(st, con.model.screen);
    if (st.depth > 0) return;
    if (st.overlay == StatusOverlay::waiting) end_overlay();
    catch_up_host();
    update_text_hold();
}

void console_program_ended() {
    if (!has_model()) return;
    if (con.status.depth > 1) con.status.depth = 1;
    console_status_end();
}

void dos_display_output(uint8_t byte) {
    console_out(byte);
}

void console_flush() {
    settle_host();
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
    size_t from = con.queue.size();
    for (char ch : bytes) {
        if (con.profile == ConsoleProfile::plain)
            con.queue.emplace_back(1, ch);
        else
            keys_feed(con.keys, static_cast<uint8_t>(ch), con.queue);
    }
    if (has_model()) take_machine_keys(from);
}

std::string console_take_host_output() {
    console_flush();
    std::string taken;
    taken.swap(con.memory_output);
    return taken;
}

void console_input_timeout() {
    size_t from = con.queue.size();
    keys_expire(con.keys, con.queue);
    if (has_model()) take_machine_keys(from);
}

void console_open_capture(ConsoleProfile profile, int rows) {
    if (con.open) console_close();
    reset_state(profile, -1, -1);
    con.capture = true;
    title_pushed = false;
    con.capture_rows = rows;
    if (profile == ConsoleProfile::ansi) {
        host_setup_sequence(con.host, out_buffer);
        take_host_rows(rows);
    }
    con.open = true;
    idle_add_hook(console_flush);
    idle_add_limit(console_idle_limit);
}

void console_capture_resize(int rows) {
    con.capture_rows = rows;
    host_resized = 1;
    read_host_input();
}

}  // namespace platform
