// Lines that answer calls, raw or telnet: a listening socket from the open
// on, one caller at a time while DTR is up, the next one told the line is
// busy. What a caller's connection does once taken is a tcp or telnet line's.
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/idle.h"
#include "platform/lines.h"

namespace platform::detail {

namespace {

constexpr const char kDefaultAddress[] = "127.0.0.1";
// Callers that wait while the line is on hook (DTR down).
constexpr int kBacklog = 8;
// Callers taken in one look, so that a crowd cannot hold the machine.
constexpr int kCallersPerLook = 8;
// Bytes a busy caller sent before we read them are read away before the
// close, so that the close is an orderly end and the text is not lost to a
// reset; a caller that goes on sending loses it anyway.
constexpr size_t kBusyDrain = 4096;

constexpr const char kBusyText[] = "\r\nThe line is busy; try again later.\r\n";

// One listening socket on the address, or -1 with the reason.
int listen_one(const addrinfo* ai, std::string* why) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
        *why = strerror(errno);
        return -1;
    }
    // A port just left by an earlier run is taken again at once.
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, kBacklog) != 0) {
        *why = strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void listen_turn_away(int fd) {
    ssize_t sent = send(fd, kBusyText, sizeof kBusyText - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)sent;  // a caller that cannot take it now is gone all the same
    shutdown(fd, SHUT_WR);
    char scrap[512];
    for (size_t drained = 0; drained < kBusyDrain;) {
        ssize_t n = recv(fd, scrap, sizeof scrap, MSG_DONTWAIT);
        if (n <= 0) break;
        drained += static_cast<size_t>(n);
    }
    close(fd);
}

bool listen_split(const std::string& address_port, std::string* host, std::string* port) {
    if (address_port.find(':') != std::string::npos) return net_split(address_port, host, port);
    if (address_port.empty()) return false;
    *host = kDefaultAddress;
    *port = address_port;
    return true;
}

bool address_is_loopback(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family != AF_INET6) return false;
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // ::ffff:127.x.x.x is the IPv4 loopback seen through an IPv6 socket.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

bool listen_open(HostLine* line, const std::string& address_port, bool telnet, std::string* error) {
    std::string host, port;
    if (!listen_split(address_port, &host, &port)) {
        *error = "expected [ADDRESS:]PORT";
        return false;
    }
    addrinfo* found = net_resolve(host, port, true, error);
    if (!found) return false;
    std::string why = "no address";
    int fd = -1;
    for (addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) fd = listen_one(ai, &why);
    freeaddrinfo(found);
    if (fd < 0) {
        *error = "cannot listen on " + (address_port == port ? host + ":" : "") + address_port +
                 ": " + why;
        return false;
    }
    // Judged by the address bound, so that a name is judged by what it means.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    line->answers_others = !address_is_loopback(reinterpret_cast<const sockaddr*>(&bound));
    line->kind = telnet ? LineKind::telnet : LineKind::tcp;
    line->listener = fd;
    line->modem = kListeningModem;
    line_rewatch(line);
    line_set_state(line, "listening");
    return true;
}

bool listen_answering(const HostLine* line) {
    return line->listener >= 0 && !line->fresh && line->outputs.dtr;
}

void listen_take_callers(HostLine* line, void (*take)(HostLine* line, int fd)) {
    for (int taken = 0; taken < kCallersPerLook; ++taken) {
        int fd = accept4(line->listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Nobody waits (or the host cannot take more now): until the
            // next poll says otherwise.
            host_drained(line->listener, POLLIN);
            return;
        }
        take(line, fd);
    }
}

void listen_answer(HostLine* line) {
    if (!listen_answering(line)) return;
    listen_take_callers(line, [](HostLine* answering, int fd) {
        // A caller whose far end has gone is over, though nothing read its
        // end yet (held, or its bytes not all taken): the next one is answered.
        if (answering->fd >= 0 && far_end_gone(answering)) line_drop(answering);
        if (answering->fd >= 0)
            listen_turn_away(fd);
        else
            net_attach(answering, fd);
    });
}

void listen_close(HostLine* line) {
    if (line->listener < 0) return;
    if (line->listener_watched) idle_unwatch(line->listener);
    line->listener_watched = 0;
    close(line->listener);
    line->listener = -1;
}

}  // namespace platform::detail
