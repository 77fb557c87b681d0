// Finished screen lines, kept a row at a time beside the console model.
#include "platform/screen_lines.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/clock.h"
#include "platform/console_host.h"
#include "platform/idle.h"
#include "platform/process.h"
#include "platform/uptime.h"

namespace platform {

namespace detail {
bool screen_lines_watching = false;
}  // namespace detail

namespace {

using detail::ConsoleModel;
using detail::H19ParseState;
using detail::kLastColumn;
using detail::kLastWorkRow;

constexpr int kWorkRows = kLastWorkRow + 1;
constexpr uint8_t kLineFeed = 10;
// A row with something new stands this long unchanged before it counts as
// finished (a prompt waiting for its answer).
constexpr uint64_t kStandingHundredths = 100;
// While a row waits for that, idle sleeps are at most this long.
constexpr uint32_t kStandingLook = 10;
// Empty key polls between two looks at the clock when the machine never sleeps.
constexpr unsigned kPollsPerLook = 1024;
// A sink's buffer is written out at this size (and at every idle sleep).
constexpr size_t kWriteAt = 8192;

// Row marks: something of the remote's not yet written; changed since the
// last look at the clock.
constexpr uint8_t kPending = 1;
constexpr uint8_t kTouched = 2;

struct FdSink {
    int fd;
    LineStamp stamp;
    std::string buffer;
    bool broken;
};

// What the byte being fed will do, seen before it is fed.
enum class Effect : uint8_t { none, print, wrap, row_change };

struct Rows {
    uint8_t marks[kWorkRows];
    uint64_t changed_at[kWorkRows];  // hundredths, at the last look that saw a change
    bool any_pending;
    unsigned polls;
    // The byte in flight.
    Effect effect;
    int row;
    bool remote;
};

Rows rows{};
std::vector<FdSink> fd_sinks;
ScreenLineCall line_call = nullptr;
bool hooks_installed = false;

uint64_t now_hundredths() {
    return clock_monotonic_hundredths();
}

void drain(FdSink& sink) {
    size_t done = 0;
    while (!sink.broken && done < sink.buffer.size()) {
        ssize_t n =
            write_holding_pipe(sink.fd, sink.buffer.data() + done, sink.buffer.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{sink.fd, POLLOUT, 0};
            poll(&p, 1, 1000);
        } else {
            // Closed, a broken pipe, a full disk: the run goes on without it.
            sink.broken = true;
        }
    }
    sink.buffer.clear();
}

void drain_all() {
    for (FdSink& sink : fd_sinks) drain(sink);
}

void emit(const std::string& text) {
    // One moment for the line: the log and standard output say the same.
    std::string stamps[3];
    bool stamped[3] = {};
    for (FdSink& sink : fd_sinks) {
        if (sink.broken) continue;
        const auto kind = static_cast<size_t>(sink.stamp);
        if (!stamped[kind]) {
            stamps[kind] = screen_line_stamp(sink.stamp);
            stamped[kind] = true;
        }
        sink.buffer += stamps[kind];
        sink.buffer += text;
        sink.buffer.push_back('\n');
        if (sink.buffer.size() >= kWriteAt) drain(sink);
    }
    if (line_call) line_call(text);
}

void emit_row(const ConsoleScreen& screen, int row) {
    rows.marks[row] = 0;
    emit(screen_row_utf8(screen, row));
}

bool row_blank(const ConsoleScreen& screen, int row) {
    for (const ConsoleCell& cell : screen.cells[row])
        if (cell.ch != ' ') return false;
    return true;
}

void finish_pending(const ConsoleScreen& screen) {
    for (int row = 0; row < kWorkRows; ++row)
        if (rows.marks[row] & kPending) emit_row(screen, row);
}

void mark(int row) {
    if (row < 0 || row >= kWorkRows) return;
    rows.marks[row] = kPending | kTouched;
    rows.any_pending = true;
}

// The work area scrolls up one row: the marks go with their rows.
void scroll_marks(const ConsoleScreen& screen) {
    if (rows.marks[0] & kPending) emit_row(screen, 0);
    for (int row = 0; row < kLastWorkRow; ++row) {
        rows.marks[row] = rows.marks[row + 1];
        rows.changed_at[row] = rows.changed_at[row + 1];
    }
    rows.marks[kLastWorkRow] = 0;
}

// Rows with something new that stood unchanged long enough are finished.
void look_at_clock(const ConsoleScreen& screen) {
    if (!rows.any_pending) return;
    const uint64_t now = now_hundredths();
    bool pending = false;
    for (int row = 0; row < kWorkRows; ++row) {
        uint8_t& m = rows.marks[row];
        if (m & kTouched) {
            rows.changed_at[row] = now;
            m = kPending;
        } else if ((m & kPending) && now - rows.changed_at[row] >= kStandingHundredths) {
            emit_row(screen, row);
        }
        pending = pending || (m & kPending);
    }
    rows.any_pending = pending;
}

void at_idle() {
    look_at_clock(console_screen());
    drain_all();
}

uint32_t idle_limit() {
    return rows.any_pending ? kStandingLook : kLongestIdleSleep;
}

void watch() {
    detail::screen_lines_watching = true;
    if (hooks_installed) return;
    hooks_installed = true;
    idle_add_hook(at_idle);
    idle_add_limit(idle_limit);
}

}  // namespace

void screen_lines_to_fd(int fd, LineStamp stamp) {
    fd_sinks.push_back(FdSink{fd, stamp, std::string(), false});
    watch();
}

void screen_lines_call(ScreenLineCall call) {
    line_call = call;
    if (call) watch();
}

void screen_lines_flush() {
    if (!detail::screen_lines_watching) return;
    finish_pending(console_screen());
    rows.any_pending = false;
    drain_all();
}

void screen_lines_reset() {
    fd_sinks.clear();
    line_call = nullptr;
    rows = Rows{};
    detail::screen_lines_watching = false;
}

std::string screen_line_stamp(LineStamp stamp) {
    char text[48];
    if (stamp == LineStamp::since_start) {
        uint64_t ms = uptime_ms();
        std::snprintf(text, sizeof text, "[%5llu.%03u] ",
                      static_cast<unsigned long long>(ms / 1000), static_cast<unsigned>(ms % 1000));
        return text;
    }
    if (stamp != LineStamp::clock) return std::string();
    tm local{};
    unsigned ms = 0;
    if (clock_is_virtual()) {
        DosDate date = dos_get_date();
        uint32_t h = clock_hundredths();
        local.tm_year = date.year - 1900;
        local.tm_mon = date.month - 1;
        local.tm_mday = date.day;
        local.tm_hour = static_cast<int>(h / 360000);
        local.tm_min = static_cast<int>(h / 6000 % 60);
        local.tm_sec = static_cast<int>(h / 100 % 60);
        ms = h % 100 * 10;
    } else {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        localtime_r(&ts.tv_sec, &local);
        ms = static_cast<unsigned>(ts.tv_nsec / 1'000'000);
    }
    char day[32];
    std::strftime(day, sizeof day, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text, sizeof text, "[%s.%03u] ", day, ms);
    return text;
}

std::string screen_row_utf8(const ConsoleScreen& screen, int row) {
    const ConsoleCell* cells = screen.cells[row];
    int end = ConsoleScreen::kColumns;
    while (end > 0 && cells[end - 1].ch == ' ') --end;
    std::string text;
    for (int column = 0; column < end; ++column) {
        const ConsoleCell& cell = cells[column];
        const char* glyph = cell.graphics ? detail::host_graphics_utf8(cell.ch) : nullptr;
        if (glyph)
            text += glyph;
        else if (cell.ch >= 0x20 && cell.ch < 0x7F)
            text.push_back(static_cast<char>(cell.ch));
        else
            text.push_back(' ');
    }
    return text;
}

namespace detail {

void screen_lines_before(const ConsoleModel& model, uint8_t byte, bool remote) {
    const ConsoleScreen& s = model.screen;
    const uint8_t c = byte & 0x7F;
    rows.effect = Effect::none;
    rows.row = s.cursor_row;
    rows.remote = remote;
    const bool in_work_area = s.cursor_row < kWorkRows;
    // The writer's own decoder reads this byte (the program and the remote
    // each have one).
    const H19Decoder& decoder = model.remote == model.decoder_remote ? model.decoder : model.parked;
    switch (decoder.state) {
        case H19ParseState::ground:
            if (c == kLineFeed) {
                if (!in_work_area) return;
                // Moved past: finished, a blank row too (the remote's empty
                // line), unless it was written already and stayed so.
                if (remote && ((rows.marks[rows.row] & kPending) || row_blank(s, rows.row)))
                    emit_row(s, rows.row);
                if (rows.row == kLastWorkRow) scroll_marks(s);
            } else if (c >= 0x20 && c != 0x7F && in_work_area) {
                const bool wraps = s.cursor_column == kLastColumn && s.wrap;
                // The top row goes off the screen with the wrap on the last one.
                if (wraps && rows.row == kLastWorkRow && (rows.marks[0] & kPending)) emit_row(s, 0);
                rows.effect = wraps ? Effect::wrap : Effect::print;
            }
            return;
        case H19ParseState::escape:
            switch (c) {
                case 'E':  // clear
                case 'J':  // erase to the end of the page
                case 'b':  // erase from the start of the page
                case 'L':  // insert a line
                case 'M':  // delete a line
                case 'I':  // reverse index
                    finish_pending(s);
                    return;
                case 'K':
                case 'l':
                case 'o':
                case 'N':
                    rows.effect = Effect::row_change;
                    return;
                default:
                    return;
            }
        case H19ParseState::csi:
            if (c == 'J')
                finish_pending(s);
            else if (c == 'K' || c == '@' || c == 'P' || c == 'X')
                rows.effect = Effect::row_change;
            return;
        default:
            return;
    }
}

void screen_lines_after(const ConsoleModel& model) {
    const Effect effect = rows.effect;
    rows.effect = Effect::none;
    if (effect == Effect::none) return;
    const ConsoleScreen& s = model.screen;
    if (effect == Effect::wrap) {
        // The row is finished; on the last row it has just scrolled up one.
        if (rows.row == kLastWorkRow) {
            scroll_marks(s);
            if (rows.remote) emit_row(s, kLastWorkRow - 1);
        } else if (rows.remote) {
            emit_row(s, rows.row);
        }
        return;
    }
    if (rows.remote) mark(rows.row);
}

void screen_lines_poll() {
    if (!rows.any_pending || ++rows.polls % kPollsPerLook != 0) return;
    look_at_clock(console_screen());
}

}  // namespace detail

}  // namespace platform
