// TCP lines, raw or telnet: connected once at start, carrier while the
// connection stands; and what every connection, made or answered, shares.
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/lines.h"

namespace platform::detail {

namespace {
// The socket's send buffer (the kernel doubles it for its own bookkeeping).
constexpr int kNetSendBuffer = 16384;
}  // namespace

namespace {

constexpr int kConnectTimeoutMs = 10'000;

long long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// One address, within what is left of the time-out: the socket or -1.
int connect_one(const addrinfo* ai, long long deadline, std::string* why) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
        *why = strerror(errno);
        return -1;
    }
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
    if (errno != EINPROGRESS) {
        *why = strerror(errno);
        close(fd);
        return -1;
    }
    for (;;) {
        long long left = deadline - now_ms();
        if (left <= 0) {
            *why = "no answer within 10 seconds";
            close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err == 0) return fd;
        *why = strerror(err);
        close(fd);
        return -1;
    }
}

}  // namespace

bool net_split(const std::string& host_port, std::string* host, std::string* port) {
    size_t colon = host_port.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == host_port.size()) return false;
    *host = host_port.substr(0, colon);
    *port = host_port.substr(colon + 1);
    // [::1]:23 for a literal IPv6 address.
    if (host->front() != '[') return true;
    if (host->size() < 3 || host->back() != ']') return false;
    *host = host->substr(1, host->size() - 2);
    return true;
}

addrinfo* net_resolve(const std::string& host, const std::string& port, bool passive,
                      std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (passive) hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    int r = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (r == 0) return found;
    *error = "cannot find " + host + ": " + gai_strerror(r);
    return nullptr;
}

bool net_open(HostLine* line, const std::string& host_port, bool telnet, std::string* error) {
    std::string host, port;
    if (!net_split(host_port, &host, &port)) {
        *error = "expected HOST:PORT";
        return false;
    }
    addrinfo* found = net_resolve(host, port, false, error);
    if (!found) return false;
    long long deadline = now_ms() + kConnectTimeoutMs;
    std::string why = "no address";
    int fd = -1;
    for (addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) fd = connect_one(ai, deadline, &why);
    freeaddrinfo(found);
    if (fd < 0) {
        *error = "cannot connect to " + host_port + ": " + why;
        return false;
    }
    if (line->kind != LineKind::rfc2217) line->kind = telnet ? LineKind::telnet : LineKind::tcp;
    net_attach(line, fd);
    return true;
}

bool net_reconnect(HostLine* line) {
    bool telnet = line->kind != LineKind::tcp;
    size_t prefix = line->spec.find(':') + 1;
    if (line->spec.size() <= prefix) return false;
    std::string error;
    if (net_open(line, line->spec.substr(prefix), telnet, &error)) return true;
    line_set_state(line, error);
    return false;
}

bool far_end_gone(const HostLine* line) {
    if (line->fd < 0) return false;
    pollfd p{line->fd, POLLRDHUP, 0};
    while (poll(&p, 1, 0) < 0)
        if (errno != EINTR) return true;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void net_attach(HostLine* line, int fd) {
    // Typed characters go out as they are typed.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // What is on its way is kept small, as on a wire: a far end's control-S
    // or control-C then stops the output it sees at once, not megabytes on.
    int in_flight = kNetSendBuffer;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &in_flight, sizeof in_flight);
    line->fd = fd;
    line->modem = ModemInputs{true, true, true};
    line->changed = true;
    if (speaks_telnet(line)) telnet_start(line, line->listener >= 0);
    line_rewatch(line);
    line_set_state(line, line->listener >= 0 ? "caller connected" : "connected");
}

}  // namespace platform::detail
