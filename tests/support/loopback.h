// TCP on 127.0.0.1 for tests that play a network peer or caller: a
// listener, a free port, a call.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace loopback {

// A listening socket on a free port of 127.0.0.1 (its port in *port), or -1.
inline int listen_on_free_port(int* port, int backlog = 1) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// A port of 127.0.0.1 that nothing listens on (just now).
inline int unused_port() {
    int port = 0;
    close(listen_on_free_port(&port));
    return port;
}

// A connection to 127.0.0.1:port (it may wait to be answered), or -1.
inline int call(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Adds what the socket has now to *got (waiting a millisecond at most);
// true when the far end closed or the connection failed.
inline bool take_ready(int fd, std::string* got) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1) != 1) return false;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN)) return true;
    if (n > 0) got->append(buf, static_cast<size_t>(n));
    return false;
}

}  // namespace loopback
