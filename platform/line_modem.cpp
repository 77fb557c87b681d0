// Modem lines: the Hayes model of modem.h between the chip and the network.
// The modem's answers reach the chip through the read-ahead buffer like
// received data; a dial is a non-blocking connect finished in the pump; a
// caller on LISTEN rings until it is answered, leaves, or the modem gives
// up on it, and callers beyond the first are told the line is busy.
// While the modem is in command mode with a call up, what the far end sends
// is read and dropped: it must not pass for a result, and a far end that
// floods cannot fill anything.
#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/clock.h"
#include "platform/idle.h"
#include "platform/lines.h"
#include "platform/phonebook.h"

namespace platform::detail {

namespace {

// line_work looks between two looks at the timers and connections.
constexpr unsigned kLooksPerTimerCheck = 16;

constexpr uint8_t kTelnetIac = 255, kTelnetDo = 253, kTelnetBinary = 0;

// The phone book as named (for messages), where it is, and what it holds:
// read once at start, so a dial never touches the file.
std::string phonebook_name;
std::string phonebook_path;
std::string phonebook;

std::string state_text(const HostLine* line) {
    const Modem& m = line->hayes;
    if (m.mode == ModemMode::dialling)
        return line->call.target.empty() ? "answering" : "dialling " + line->call.target;
    if (m.call_up && m.mode == ModemMode::online)
        return line->call.target.empty() ? "caller connected" : "connected to " + line->call.target;
    if (m.call_up) return "command mode, call up";
    if (m.ringing) return "ringing";
    return "on hook";
}

// What the chip and the title see of the modem now.
void show(HostLine* line) {
    ModemInputs inputs{modem_dcd(&line->hayes), true, true};
    if (!(inputs == line->modem)) {
        line->modem = inputs;
        line->changed = true;
    }
    std::string state = state_text(line);
    if (state != line->state) line_set_state(line, state);
}

void close_descriptor(int* fd) {
    if (*fd < 0) return;
    close(*fd);
    *fd = -1;
}

// Drops the call and any dial under way. What the modem said already
// waits for the chip still (OK of ATH): only the call's own data go.
void end_call(HostLine* line) {
    close_descriptor(&line->call.connecting);
    line->call.addresses.clear();
    if (line->fd < 0) return;
    size_t pos = line->in_pos, len = line->in_len;
    bool results = line->hayes.mode != ModemMode::online;
    line_drop(line);
    if (results) {
        line->in_pos = pos;
        line->in_len = len;
        line_rewatch(line);
    }
}

// The call's connection is made (dialled or answered): the line's own.
void attach(HostLine* line, int fd, bool server, uint64_t now) {
    ModemCall& call = line->call;
    call.addresses.clear();
    net_attach(line, fd);
    if (call.telnet) {
        telnet_start(line, server);
        // Data both ways in binary, so that 0xFF and CR pass as they are.
        if (!server) {
            line->telnet.him_asked[kTelnetBinary] = true;
            line->out += std::string{static_cast<char>(kTelnetIac), static_cast<char>(kTelnetDo),
                                     static_cast<char>(kTelnetBinary)};
        }
        line_flush(line);
    }
    line->hayes.rate = line->outputs.format.bit_rate;
    modem_call_made(&line->hayes, now);
}

// A refused connection is a busy number; anything else no carrier.
void dial_failed(HostLine* line) {
    close_descriptor(&line->call.connecting);
    line->call.addresses.clear();
    modem_call_failed(&line->hayes, line->call.failure == ECONNREFUSED ? ModemResult::busy
                                                                       : ModemResult::no_carrier);
}

// Connects to the next address of the host; a connect that waits is
// finished by check_connect.
void try_next_address(HostLine* line, uint64_t now) {
    ModemCall& call = line->call;
    while (!call.addresses.empty()) {
        sockaddr_storage address = call.addresses.back();
        call.addresses.pop_back();
        socklen_t length =
            address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        int fd = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            call.failure = errno;
            continue;
        }
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            attach(line, fd, false, now);
            return;
        }
        if (errno == EINPROGRESS) {
            call.connecting = fd;
            return;
        }
        call.failure = errno;
        close(fd);
    }
    dial_failed(line);
}

void start_dial(HostLine* line, uint64_t now) {
    ModemCall& call = line->call;
    // A hang-up asked for just before is done first.
    end_call(line);
    // The modem stopped ringing when it was told to dial.
    close_descriptor(&call.ringing);
    DialTarget target;
    call.failure = 0;
    call.target = "";
    if (!modem_dial_target(line->hayes.dial, phonebook, &target)) {
        dial_failed(line);
        return;
    }
    call.telnet = target.telnet;
    call.target =
        (target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host) + ":" +
        target.port;
    std::string error;
    addrinfo* found = net_resolve(target.host, target.port, false, &error);
    if (!found) {
        dial_failed(line);
        return;
    }
    call.addresses.clear();
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
        sockaddr_storage address{};
        memcpy(&address, ai->ai_addr, ai->ai_addrlen);
        call.addresses.insert(call.addresses.begin(), address);
    }
    freeaddrinfo(found);
    try_next_address(line, now);
}

// A connect under way: done, failed, or still waiting.
void check_connect(HostLine* line, uint64_t now) {
    pollfd p{line->call.connecting, POLLOUT, 0};
    if (poll(&p, 1, 0) != 1) return;
    int fd = line->call.connecting, error = 0;
    socklen_t length = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    line->call.connecting = -1;
    if (error == 0) {
        attach(line, fd, false, now);
        return;
    }
    close(fd);
    line->call.failure = error;
    try_next_address(line, now);
}

// A ringing caller that hung up stops the rings.
void check_ringer(HostLine* line) {
    pollfd p{line->call.ringing, POLLRDHUP, 0};
    if (poll(&p, 1, 0) != 1) return;
    close_descriptor(&line->call.ringing);
    modem_caller_left(&line->hayes);
}

// A caller rings unless the modem is busy.
void take_caller(HostLine* line, int fd) {
    // A call whose far end has gone is over, though nothing read its end yet.
    if (line->fd >= 0 && far_end_gone(line)) {
        line_drop(line);
        modem_call_ended(&line->hayes);
    }
    if (modem_busy(&line->hayes) || line->call.ringing >= 0 || line->fd >= 0) {
        listen_turn_away(fd);
        return;
    }
    line->call.ringing = fd;
    modem_caller_waits(&line->hayes, clock_monotonic_hundredths());
}

// What the far end sent: to the chip online, dropped in command mode.
void read_call(HostLine* line) {
    bool online = line->hayes.mode == ModemMode::online;
    if ((online && line_holding(line)) ||
        (line->call.telnet && line->out.size() >= kLineOutputLimit) ||
        !host_ready(line->fd, POLLIN))
        return;
    ssize_t n = recv(line->fd, line->in, sizeof line->in, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        host_drained(line->fd, POLLIN);
        return;
    }
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
        line_drop(line);
        modem_call_ended(&line->hayes);
        return;
    }
    size_t count = static_cast<size_t>(n);
    if (line->call.telnet) {
        count = telnet_receive(line, line->in, count);
        if (!line->out.empty()) line_flush(line);
    }
    line->in_pos = 0;
    line->in_len = online ? count : 0;
    line_rewatch(line);
}

// Passes the modem's output on and shows its state; with `requests`, also
// does what it asked (a dial, an answer, a hang-up). The chip's bytes come
// in the middle of the program's port writes, often with its interrupts
// off: what the modem asks then waits for the pump, where the line does its
// other host work (a dial made there and then was seen to go unserved).
void carry_out(HostLine* line, uint64_t now, bool requests) {
    Modem* m = &line->hayes;
    ModemRequest request = requests ? m->request : ModemRequest::none;
    if (requests) m->request = ModemRequest::none;
    switch (request) {
        case ModemRequest::dial:
            start_dial(line, now);
            break;
        case ModemRequest::answer:
            end_call(line);
            if (line->call.ringing >= 0) {
                int fd = line->call.ringing;
                line->call.ringing = -1;
                line->call.telnet = true;
                line->call.target = "";
                attach(line, fd, true, now);
            } else {
                modem_call_failed(m, ModemResult::no_carrier);
            }
            break;
        case ModemRequest::hang_up:
            end_call(line);
            break;
        case ModemRequest::none:
            break;
    }
    if (!m->to_net.empty()) {
        if (line->fd >= 0) {
            if (line->out.empty()) line->out_since = clock_hundredths_begun();
            for (char c : m->to_net) {
                if (line->call.telnet)
                    telnet_send(line, static_cast<uint8_t>(c));
                else
                    line->out.push_back(c);
            }
        }
        m->to_net.clear();
    }
    if (line->in_pos == line->in_len && !m->to_chip.empty()) {
        size_t n = std::min(m->to_chip.size(), sizeof line->in);
        memcpy(line->in, m->to_chip.data(), n);
        m->to_chip.erase(0, n);
        line->in_pos = 0;
        line->in_len = n;
        line_rewatch(line);
    }
    show(line);
}

// Before the machine sleeps, what the chip sent on a call goes out.
void flush_modem_lines() {
    for (int i = 0; i < kLinePorts; ++i) {
        HostLine* line = host_line(static_cast<LinePort>(i));
        if (line->kind == LineKind::modem && !line->out.empty() && !line->write_blocked)
            line_flush(line);
    }
}

}  // namespace

bool modem_set_phonebook(const std::string& file, std::string*) {
    // Kept as an absolute name: it is read where zemlar started.
    std::string path = file;
    char folder[4096];
    if (!file.empty() && file[0] != '/' && getcwd(folder, sizeof folder))
        path = std::string(folder) + "/" + file;
    phonebook_name = file;
    phonebook_path = path;
    phonebook.clear();
    return true;
}

bool modem_read_phonebook(std::string* error) {
    phonebook.clear();
    if (phonebook_path.empty()) return true;
    std::string why;
    if (phonebook_read(phonebook_path, &phonebook, &why)) return true;
    phonebook.clear();
    *error = "--phonebook " + phonebook_name + ": " + why;
    return false;
}

bool modem_open(HostLine* line, const std::string& listen, std::string* error) {
    if (!listen.empty() && !listen_open(line, listen, true, error)) return false;
    line->kind = LineKind::modem;
    modem_reset(&line->hayes);
    line->hayes.can_answer = line->listener >= 0;
    static bool hooked = false;
    if (!hooked) idle_add_hook(flush_modem_lines);
    hooked = true;
    show(line);
    return true;
}

bool modem_send(HostLine* line, uint8_t byte) {
    if (line->out.size() >= kLineOutputLimit) {
        line_flush(line);
        if (line->out.size() >= kLineOutputLimit) return false;
    }
    uint64_t now = clock_monotonic_hundredths();
    modem_from_chip(&line->hayes, byte, now);
    carry_out(line, now, false);
    return true;
}

void modem_pump(HostLine* line) {
    Modem* m = &line->hayes;
    uint64_t now = clock_monotonic_hundredths();
    if (line->call.connecting >= 0) check_connect(line, now);
    if (line->call.ringing >= 0) check_ringer(line);
    if (line->listener_watched && host_ready(line->listener, POLLIN))
        listen_take_callers(line, take_caller);
    if (line_held_call_gone(line)) line_drop(line);
    if (line->fd >= 0 && line->in_pos == line->in_len && m->to_chip.empty()) read_call(line);
    // A write that found the far end gone dropped the call.
    if (m->call_up && line->fd < 0) modem_call_ended(m);
    modem_tick(m, now);
    carry_out(line, now, true);
}

bool modem_line_timing(const HostLine* line) {
    return modem_timing(&line->hayes) || line->call.connecting >= 0 || line->call.ringing >= 0;
}

bool modem_line_due(const HostLine* line) {
    return modem_line_timing(line) || line->hayes.request != ModemRequest::none ||
           !line->hayes.to_chip.empty();
}

LineWork modem_work(HostLine* line, bool chip_can_receive) {
    const Modem* m = &line->hayes;
    bool timing = modem_line_timing(line);
    if (timing && ++line->call.looks % kLooksPerTimerCheck == 0) return LineWork::pump;
    // What the modem asked is done whatever the chip's side is doing.
    if (m->request != ModemRequest::none) return LineWork::pump;
    bool holding = line_holding(line);
    if (line_held_call_may_be_gone(line)) return LineWork::pump;
    if (line->in_pos != line->in_len)
        return chip_can_receive && !holding ? LineWork::byte : LineWork::nothing;
    if (!m->to_chip.empty()) return LineWork::pump;
    if (line->listener_watched && host_ready(line->listener, POLLIN)) return LineWork::pump;
    if (line->fd >= 0 && (!holding || m->mode != ModemMode::online) && host_ready(line->fd, POLLIN))
        return LineWork::pump;
    return LineWork::nothing;
}

void modem_apply_outputs(HostLine* line) {
    modem_set_dtr(&line->hayes, line->outputs.dtr, clock_monotonic_hundredths());
}

void modem_close(HostLine* line) {
    close_descriptor(&line->call.connecting);
    if (line->call.ringing >= 0) listen_turn_away(line->call.ringing);
    line->call.ringing = -1;
}

}  // namespace platform::detail
