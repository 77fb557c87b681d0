// The sockets and what every host line does alike: read-ahead, buffered
// output, idle registration, and the `none` and scripted lines.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/faults.h"
#include "platform/idle.h"
#include "platform/lines.h"

namespace platform {

using detail::HostLine;
using detail::LineKind;

namespace {

HostLine sockets[kLinePorts];

// The port whose line the title shows: the program's (the DEFAULT setup's
// port B until it programs one).
LinePort title_port = LinePort::b;

void show_title() {
    console_set_title(lines_title());
}

bool is_network(const HostLine* line) {
    return line->kind == LineKind::tcp || line->kind == LineKind::telnet ||
           line->kind == LineKind::rfc2217;
}

// Lines whose descriptor is a socket (a modem's call too).
bool is_socket(const HostLine* line) {
    return is_network(line) || line->kind == LineKind::modem;
}

// A line that makes its calls (not one that answers them) and has none now.
bool call_ended(const HostLine* line) {
    return is_network(line) && line->listener < 0 && line->fd < 0;
}

// What DTR rising or the port programmed anew starts again: a call, a login shell.
bool restart_due(const HostLine* line) {
    return call_ended(line) || detail::pty_shell_due(line);
}

// Lines whose far end waits when we stop reading: the pty's buffers or
// TCP's window hold it.
bool has_own_flow_control(const HostLine* line) {
    // A modem in command mode answers the program itself, held or not.
    if (line->kind == LineKind::modem) return line->hayes.mode == ModemMode::online;
    if (line->kind == LineKind::scripted) return line->scripted_flow;
    return line->kind == LineKind::pty || is_network(line);
}

// Telnet answers that the peer does not take are not added to without
// bound: reading stops until it has taken them.
bool answers_backed_up(const HostLine* line) {
    return detail::speaks_telnet(line) && line->out.size() >= detail::kLineOutputLimit;
}

// Pumps between two slow checks (child, modem lines, hang-up timing).
constexpr unsigned kPumpsPerSlowCheck = 64;

// What the chip sends to a pseudo-terminal or a connection is gathered and
// written in one go once this much waits, when a hundredth has begun since
// the first of it, or before the machine sleeps: a write per byte cost more
// than everything else a long listing does.
constexpr size_t kSendBatch = 512;

// Hang-up on a network line needs DTR low this long: a reset sequence that
// drops it for a few instructions is not a hang-up, as a modem would judge.
constexpr uint64_t kHangupHundredths = 10;

// Writes what is pending; a broken peer drops the line.
void flush_output(HostLine* line) {
    if (line->fd < 0) {
        line->out.clear();
        return;
    }
    while (!line->out.empty()) {
        ssize_t n = is_socket(line)
                        ? send(line->fd, line->out.data(), line->out.size(), MSG_NOSIGNAL)
                        : write(line->fd, line->out.data(), line->out.size());
        if (n > 0) {
            line->out.erase(0, static_cast<size_t>(n));
            line->tty.batch_seen = line->out.size();
            line->tty.batch_ended = false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The other end is gone; what it did not take is lost with it.
        line->out.clear();
        if (line->kind == LineKind::tty)
            detail::tty_gone(line);
        else
            line_drop(line);
        return;
    }
    line->write_blocked = !line->out.empty();
    detail::line_rewatch(line);
}

// Whether output waiting is to be written now (see kSendBatch). A serial
// device is given its bytes in batches too: the kernel's queue paces them
// at the line's rate, and a write per byte woke whatever relays the device.
// Its batch also goes once the program has stopped adding to it (a block
// sent, a reply that the remote waits for), as the line's looks find.
bool output_due(const HostLine* line) {
    return (!has_own_flow_control(line) && line->kind != LineKind::tty) ||
           line->out.size() >= kSendBatch || line->write_blocked ||
           line->out_since != clock_hundredths_begun() ||
           (line->kind == LineKind::tty && line->tty.batch_ended);
}

// A look at a device's batch: one that has not grown since the last look is
// complete.
void look_at_batch(HostLine* line) {
    size_t size = line->out.size();
    line->tty.batch_ended = size != 0 && size == line->tty.batch_seen;
    line->tty.batch_seen = size;
}

// Before the machine sleeps, nothing it was given to send may wait.
void flush_all_output() {
    for (HostLine& line : sockets)
        if (!line.out.empty() && !line.write_blocked) flush_output(&line);
}

// Whether a descriptor that read 0 bytes has hung up or failed.
bool device_gone(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 0) < 0)
        if (errno != EINTR) return true;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Refills the read-ahead buffer with one large read.
void read_input(HostLine* line) {
    if (detail::line_holding(line) || answers_backed_up(line) || !host_ready(line->fd, POLLIN))
        return;
    ssize_t n = read(line->fd, line->in, sizeof line->in);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) host_drained(line->fd, POLLIN);
    if (n > 0) {
        size_t count = static_cast<size_t>(n);
        if (detail::speaks_telnet(line)) {
            count = detail::telnet_receive(line, line->in, count);
            if (!line->out.empty()) flush_output(line);
        }
        line->in_pos = 0;
        line->in_len = count;
        detail::line_rewatch(line);
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // A raw tty with nothing to read may answer 0; so does one whose device
    // went away, which poll tells apart by a hang-up or an error.
    if (line->kind == LineKind::tty) {
        if (n == 0 && !device_gone(line->fd))
            host_drained(line->fd, POLLIN);
        else
            detail::tty_gone(line);
        return;
    }
    line_drop(line);
    if (line->kind == LineKind::pty) detail::pty_check_child(line);
}

// The checks that need not run at every service point.
void slow_checks(HostLine* line) {
    // Looked at every few pumps only (the clock read costs more than the
    // rest), except while a hang-up is being timed; line_work counts.
    if (line->dtr_low_since == UINT64_MAX && !line->slow_due) return;
    line->slow_due = false;
    uint64_t now = clock_monotonic_hundredths();
    // A device times its own looks, and a modem change is not to wait.
    if (line->kind == LineKind::tty) return detail::tty_check(line, now);
    if (now == line->tick) return;
    line->tick = now;
    switch (line->kind) {
        case LineKind::pty:
            detail::pty_check_child(line);
            break;
        case LineKind::tcp:
        case LineKind::telnet:
        case LineKind::rfc2217:
            if (line->kind == LineKind::rfc2217) detail::rfc2217_check(line, now);
            if (line->fd >= 0 && line->dtr_low_since != UINT64_MAX &&
                now - line->dtr_low_since >= kHangupHundredths) {
                line_drop(line);
                detail::line_set_state(line, "hung up");
            }
            break;
        default:
            break;
    }
}

// A pty child's end interrupts an idle sleep (a handler of our own makes
// poll() return) and is looked at before the next one: with a background
// process still holding its terminal, nothing else would tell of it.
volatile sig_atomic_t child_signalled = 0;

void on_child_signal(int) {
    child_signalled = 1;
}

// Whether the line needs a look in every hundredth: a modem times its
// guards, rings and dials, a hang-up is being timed, something is due to
// the chip or held by a pty child's stop character, or a test's script plays.
bool looks_every_hundredth(const HostLine* line) {
    if (line->kind == LineKind::none) return false;
    if (line->kind == LineKind::scripted) return true;
    if (line->kind == LineKind::modem && detail::modem_line_due(line)) return true;
    return line->fresh || line->changed || line->reconnect_due || line->stopped ||
           line->dtr_low_since != UINT64_MAX || (!line->out.empty() && !line->write_blocked);
}

// How long the lines let an idle machine sleep.
uint32_t lines_idle_limit() {
    if (child_signalled) {
        child_signalled = 0;
        for (HostLine& line : sockets)
            if (line.kind == LineKind::pty) {
                ModemInputs before = line.modem;
                detail::pty_check_child(&line);
                if (!(line.modem == before)) line.changed = true;
            }
    }
    uint32_t limit = kLongestIdleSleep;
    for (const HostLine& line : sockets) {
        if (looks_every_hundredth(&line)) return 1;
        // A device's timed looks: its modem inputs asked, or its path tried.
        if (line.kind == LineKind::tty)
            limit = std::min(limit, detail::tty_idle_limit(&line, clock_monotonic_hundredths()));
    }
    return limit;
}

}  // namespace

namespace detail {

void lines_limit_idle() {
    static bool done = false;
    if (done) return;
    done = true;
    idle_add_limit(lines_idle_limit);
    struct sigaction child {};
    child.sa_handler = on_child_signal;
    sigemptyset(&child.sa_mask);
    child.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &child, nullptr);
}

HostLine* host_line(LinePort port) {
    return &sockets[static_cast<int>(port) % kLinePorts];
}

void line_rewatch(HostLine* line) {
    short want = 0;
    if (line->fd >= 0) {
        // Wake the idle wait for input only when it would be read, else a
        // stalled chip or a held line would make every wait return at once.
        if (line->in_pos == line->in_len && !line_holding(line) && !answers_backed_up(line))
            want |= POLLIN;
        // A held call is still watched for its far end's going (line_held_call_gone).
        if (line_holding(line) && is_socket(line)) want |= POLLRDHUP;
        // Output waits for a write only when the last one could not take it all.
        if (line->write_blocked) want |= POLLOUT;
    }
    if (want != line->watched) {
        if (line->watched && !want) idle_unwatch(line->fd);
        if (want) idle_watch(line->fd, want);
        line->watched = want;
    }
    // A caller wakes an idle machine only while it would be answered: on
    // hook, callers wait in the backlog.
    short calls = detail::listen_answering(line) ? POLLIN : 0;
    if (calls == line->listener_watched) return;
    if (calls)
        idle_watch(line->listener, calls);
    else
        idle_unwatch(line->listener);
    line->listener_watched = calls;
}

void line_flush(HostLine* line) {
    flush_output(line);
}

bool line_holding(const HostLine* line) {
    return line->stopped || (line->held && has_own_flow_control(line));
}

bool line_held_call_may_be_gone(const HostLine* line) {
    return line->fd >= 0 && is_socket(line) && line_holding(line) &&
           host_ready(line->fd, POLLRDHUP);
}

bool line_held_call_gone(HostLine* line) {
    if (!line_held_call_may_be_gone(line)) return false;
    if (far_end_gone(line)) return true;
    host_drained(line->fd, POLLRDHUP);
    return false;
}

void line_set_state(HostLine* line, const std::string& state) {
    line->state = state;
    if (line == host_line(title_port)) show_title();
}

void line_drop(HostLine* line) {
    if (line->fd >= 0) {
        line->call_ended = true;
        if (line->watched) idle_unwatch(line->fd);
        line->watched = 0;
        close(line->fd);
        line->fd = -1;
    }
    // A line that answers calls is still there, waiting for the next one.
    line->modem = line->listener >= 0 ? detail::kListeningModem : ModemInputs{};
    line->in_pos = line->in_len = 0;
    line->out.clear();
    line->write_blocked = false;
    line->changed = true;
    if (line->listener >= 0)
        line_set_state(line, "listening");
    else if (is_network(line))
        line_set_state(line, "closed by the remote");
    else if (line->kind == LineKind::tty)
        line_set_state(line, line->tty.gone ? "device gone" : "closed");
}

}  // namespace detail

void line_close(LinePort port) {
    HostLine* line = detail::host_line(port);
    switch (line->kind) {
        case LineKind::pty:
            detail::pty_close(line);
            break;
        case LineKind::tty:
            detail::tty_close(line);
            break;
        case LineKind::modem:
            detail::modem_close(line);
            break;
        default:
            break;
    }
    detail::line_drop(line);
    detail::listen_close(line);
    // The chip's outputs are the chip's: a new line gets them applied afresh.
    LineOutputs outputs = line->outputs;
    *line = HostLine{};
    line->outputs = outputs;
}

int line_fd(LinePort port) {
    return detail::host_line(port)->fd;
}
int line_child(LinePort port) {
    return detail::host_line(port)->child;
}

LineWork line_work(LinePort port, bool chip_can_receive) {
    HostLine* line = detail::host_line(port);
    if (line->kind == LineKind::scripted || line->fresh || line->changed || line->reconnect_due ||
        detail::faults_watching)
        return LineWork::pump;
    if (line->kind == LineKind::tty) look_at_batch(line);
    if (!line->out.empty() && output_due(line)) return LineWork::pump;
    if (line->kind == LineKind::modem) return detail::modem_work(line, chip_can_receive);
    // Nothing is attached: nothing can come.
    if (line->kind == LineKind::none) return LineWork::nothing;
    if (line->dtr_low_since != UINT64_MAX || ++line->pumps % kPumpsPerSlowCheck == 0 ||
        (line->kind == LineKind::tty && detail::tty_look_due(line))) {
        line->slow_due = true;
        return LineWork::pump;
    }
    // A caller at the door (answered, or told the line is busy).
    if (line->listener_watched && host_ready(line->listener, POLLIN)) return LineWork::pump;
    // Bytes held by a pty child's XOFF wait for its XON (line_send) or for a
    // slow check to find its terminal no longer doing XON/XOFF; bytes held
    // for the program wait for line_hold to let them go.
    bool holding = detail::line_holding(line);
    if (detail::line_held_call_may_be_gone(line)) return LineWork::pump;
    if (line->in_pos != line->in_len)
        return chip_can_receive && !holding ? LineWork::byte : LineWork::nothing;
    return line->fd >= 0 && !holding && host_ready(line->fd, POLLIN) ? LineWork::pump
                                                                     : LineWork::nothing;
}

bool line_next_ahead(LinePort port, uint8_t* byte) {
    HostLine* line = detail::host_line(port);
    // The last byte read ahead goes by line_receive, which also asks for more.
    // Injected faults see every byte, so all go by line_receive then.
    if (line->in_len - line->in_pos < 2 || detail::line_holding(line) ||
        line->kind == LineKind::scripted || detail::faults_watching)
        return false;
    *byte = line->in[line->in_pos++];
    return true;
}

size_t line_ahead(LinePort port, const uint8_t** bytes) {
    HostLine* line = detail::host_line(port);
    if (line->in_len - line->in_pos < 2 || detail::line_holding(line) ||
        line->kind == LineKind::scripted || detail::faults_watching)
        return 0;
    *bytes = line->in + line->in_pos;
    return line->in_len - line->in_pos - 1;
}

void line_ahead_taken(LinePort port, size_t count) {
    detail::host_line(port)->in_pos += count;
}

bool line_take_call_end(LinePort port) {
    HostLine* line = detail::host_line(port);
    bool ended = line->call_ended;
    line->call_ended = false;
    return ended;
}

void line_hold(LinePort port, bool held) {
    HostLine* line = detail::host_line(port);
    if (line->held == held) return;
    line->held = held;
    detail::line_rewatch(line);
}

void lines_release_holds() {
    for (int i = 0; i < kLinePorts; ++i) line_hold(static_cast<LinePort>(i), false);
}

bool line_batches_output(LinePort port) {
    const HostLine* line = detail::host_line(port);
    return line->kind != LineKind::scripted && has_own_flow_control(line);
}

bool lines_scripted() {
    for (const HostLine& line : sockets)
        if (line.kind == LineKind::scripted) return true;
    return false;
}

void line_pump(LinePort port) {
    HostLine* line = detail::host_line(port);
    line->changed = false;
    if (line->kind == LineKind::none || line->kind == LineKind::scripted) return;
    if (line->reconnect_due) {
        line->reconnect_due = false;
        // Judged now, not when asked: a DTR that fell again meanwhile stays on hook.
        if (call_ended(line) && line->outputs.dtr) detail::net_reconnect(line);
        // A shell is no call: whatever DTR does, the program has said it wants one.
        detail::pty_restart(line);
    }
    // A device's batch waits for its time (output_due) through the pumps
    // that its other checks bring as well.
    if (!line->out.empty() && (line->kind != LineKind::tty || output_due(line))) flush_output(line);
    if (line->kind == LineKind::modem) return detail::modem_pump(line);
    if (detail::line_held_call_gone(line)) detail::line_drop(line);
    if (line->fd >= 0 && line->in_pos == line->in_len) read_input(line);
    if (line->listener_watched && host_ready(line->listener, POLLIN)) detail::listen_answer(line);
    slow_checks(line);
}

namespace {

// The next byte from the host line itself.
bool take_received(LinePort port, uint8_t* byte, uint8_t* error_bits) {
    HostLine* line = detail::host_line(port);
    if (line->kind == LineKind::scripted) {
        if (detail::line_holding(line) || line->script.empty() ||
            line->script.front().at > clock_monotonic_hundredths())
            return false;
        *byte = line->script.front().byte;
        line->script.pop_front();
        *error_bits = line->inject;
        line->inject = 0;
        return true;
    }
    if (line->in_pos == line->in_len || detail::line_holding(line)) return false;
    *byte = line->in[line->in_pos++];
    *error_bits = 0;
    if (line->in_pos == line->in_len) {
        line->in_pos = line->in_len = 0;
        detail::line_rewatch(line);
    }
    return true;
}

}  // namespace

bool line_receive(LinePort port, uint8_t* byte, uint8_t* error_bits) {
    if (!detail::faults_watching) return take_received(port, byte, error_bits);
    if (detail::fault_flood_byte(byte, error_bits)) return true;
    return take_received(port, byte, error_bits) && detail::fault_received(port, byte, error_bits);
}

bool line_send(LinePort port, uint8_t byte) {
    HostLine* line = detail::host_line(port);
    switch (line->kind) {
        case LineKind::none:
            return true;
        case LineKind::modem:
            return detail::modem_send(line, byte);
        case LineKind::scripted:
            if (!line->accepting) return false;
            line->sent.push_back(static_cast<char>(byte));
            if (line->peer) line->peer(port, byte);
            return true;
        default:
            break;
    }
    // A line whose far end is gone swallows what is sent, like `none`.
    if (line->fd < 0) return true;
    if (line->kind == LineKind::pty && detail::pty_flow_control(line, byte)) return true;
    if (line->out.size() >= detail::kLineOutputLimit) {
        flush_output(line);
        if (line->out.size() >= detail::kLineOutputLimit) return false;
    }
    if (line->out.empty()) {
        static bool hooked = false;
        if (!hooked) idle_add_hook(flush_all_output);
        hooked = true;
        line->out_since = clock_hundredths_begun();
    }
    if (detail::speaks_telnet(line))
        detail::telnet_send(line, byte);
    else
        line->out.push_back(static_cast<char>(byte));
    if (output_due(line)) flush_output(line);
    return true;
}

ModemInputs line_modem(LinePort port) {
    return detail::host_line(port)->modem;
}

void line_apply(LinePort port, const LineOutputs& chip) {
    HostLine* line = detail::host_line(port);
    bool fresh = line->fresh;
    line->fresh = false;
    LineOutputs& was = line->outputs;
    if (fresh || was.dtr != chip.dtr || was.rts != chip.rts) {
        // Only a fall from high arms the hang-up; a line that never had DTR
        // (a chip not yet programmed) keeps its connection. A device takes
        // DTR as it comes: nothing is timed for it.
        if (was.dtr && !chip.dtr && line->kind != LineKind::tty)
            line->dtr_low_since = clock_monotonic_hundredths();
        if (chip.dtr) line->dtr_low_since = UINT64_MAX;
        // A modem takes DTR rising as the word to call again; the next pump does.
        if (!fresh && !was.dtr && chip.dtr && restart_due(line)) line->reconnect_due = true;
        was.dtr = chip.dtr;
        was.rts = chip.rts;
        if (line->kind == LineKind::tty) detail::tty_apply_outputs(line);
        if (line->kind == LineKind::modem) detail::modem_apply_outputs(line);
        if (line->listener >= 0) detail::line_rewatch(line);
    }
    if (fresh || !(was.format == chip.format)) {
        was.format = chip.format;
        if (line->kind == LineKind::tty) detail::tty_apply_format(line);
    }
    if (was.brk != chip.brk) {
        was.brk = chip.brk;
        if (chip.brk) {
            ++was.breaks;
            if (line->kind == LineKind::tty) detail::tty_send_break(line);
            if (line->kind == LineKind::telnet && line->fd >= 0) {
                detail::telnet_break(line);
                flush_output(line);
            }
        }
    }
    if (line->kind == LineKind::rfc2217 && detail::rfc2217_update(line)) flush_output(line);
}

void line_reprogrammed(LinePort port) {
    HostLine* line = detail::host_line(port);
    if (restart_due(line)) line->reconnect_due = true;
    if (port == title_port) return;
    title_port = port;
    show_title();
}

std::string lines_title() {
    const HostLine* line = detail::host_line(title_port);
    std::string title = detail::line_port_name(title_port);
    title += " " + (line->spec.empty() ? std::string("none") : line->spec);
    if (!line->state.empty()) title += " " + line->state;
    return title;
}

bool line_fresh(LinePort port) {
    return detail::host_line(port)->fresh;
}

LineOutputs line_outputs(LinePort port) {
    return detail::host_line(port)->outputs;
}

// ---- Scripted line ----

void scripted_attach(LinePort port) {
    line_close(port);
    HostLine* line = detail::host_line(port);
    line->kind = LineKind::scripted;
    detail::lines_limit_idle();
    line->spec = "scripted";
    line->modem = ModemInputs{true, true, true};
}

void scripted_arrive(LinePort port, uint64_t at_hundredths, const std::string& bytes) {
    HostLine* line = detail::host_line(port);
    for (char c : bytes)
        line->script.push_back(detail::ScriptedByte{at_hundredths, static_cast<uint8_t>(c)});
}

void scripted_set_modem(LinePort port, ModemInputs inputs) {
    detail::host_line(port)->modem = inputs;
}

void scripted_inject_error(LinePort port, uint8_t error_bits) {
    detail::host_line(port)->inject = error_bits;
}

std::string scripted_take_sent(LinePort port) {
    std::string sent;
    sent.swap(detail::host_line(port)->sent);
    return sent;
}

void scripted_set_peer(LinePort port, ScriptedPeer peer) {
    detail::host_line(port)->peer = peer;
}

void scripted_set_accepting(LinePort port, bool accepting) {
    detail::host_line(port)->accepting = accepting;
}

size_t scripted_pending(LinePort port) {
    return detail::host_line(port)->script.size();
}

void scripted_end_call(LinePort port) {
    HostLine* line = detail::host_line(port);
    line->script.clear();
    line->call_ended = true;
}

void scripted_set_flow_control(LinePort port, bool own) {
    detail::host_line(port)->scripted_flow = own;
}

}  // namespace platform
