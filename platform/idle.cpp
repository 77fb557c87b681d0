// Idle detection: after enough empty polls within one hundredth of a second
// the machine sleeps in poll() until the next hundredth begins.
#include "platform/idle.h"

#include <poll.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <vector>

#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/process.h"

namespace platform {

namespace detail {
int idle_count = 0;
short ready_by_fd[kReadyTable] = {};
unsigned ready_questions = 0;
}  // namespace detail

namespace {

// How often a busy machine looks at its host descriptors (at least once in
// every hundredth of the clock, too), and how many questions pass between
// two looks at the clock for that (the hundredths are looked at every
// detail::kQuestionsPerLook).
constexpr uint64_t kRefreshNanoseconds = 1'000'000;
constexpr unsigned kQuestionsPerClockLook = 32;

std::vector<pollfd> watched;
std::vector<IdleHook> hooks;
uint64_t last_refresh_ns = 0;
uint32_t refreshed_in = 0;  // clock_hundredths_begun at the last refresh

uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Keeps the table of answers in step with a descriptor's entry.
void mirror(const pollfd& p) {
    if (static_cast<unsigned>(p.fd) < detail::kReadyTable) detail::ready_by_fd[p.fd] = p.revents;
}

// One poll of every watched descriptor; its answers stay in revents.
void refresh(int timeout_ms) {
    int r = poll(watched.data(), watched.size(), timeout_ms);
    for (auto& p : watched) {
        if (r < 0) p.revents = 0;
        mirror(p);
    }
    if (r < 0 && errno == EINTR) check_stop_request();
    last_refresh_ns = monotonic_ns();
}

}  // namespace

void idle_wait() {
    detail::idle_count = 0;
    for (IdleHook hook : hooks) hook();
    if (clock_is_virtual()) {
        // Let a descriptor that is already ready be seen, but never block:
        // virtual time runs only as fast as the program waits.
        refresh(0);
        clock_advance(1);
        service_soon();
        return;
    }
    // Sleep until the next hundredth of the host clock begins (or a watched
    // descriptor wakes us); the time of day is read from the same clock.
    refresh(clock_sleep_begins());
    clock_sleep_ended();
    // That poll serves for the hundredth just begun.
    refreshed_in = clock_hundredths_begun();
    service_soon();
}

namespace detail {

void refresh_when_due() {
    uint32_t hundredth = clock_hundredths_begun();
    if (hundredth != refreshed_in || (ready_questions % kQuestionsPerClockLook == 0 &&
                                      monotonic_ns() - last_refresh_ns >= kRefreshNanoseconds)) {
        refresh(0);
        refreshed_in = hundredth;
    }
}

bool host_ready_far(int fd, short events) {
    for (const auto& p : watched)
        if (p.fd == fd) return (p.revents & (events | POLLHUP | POLLERR | POLLNVAL)) != 0;
    return false;
}

}  // namespace detail

void host_drained(int fd, short events) {
    for (auto& p : watched)
        if (p.fd == fd) {
            p.revents = static_cast<short>(p.revents & ~events);
            mirror(p);
        }
}

void idle_watch(int fd, short events) {
    for (auto& p : watched)
        if (p.fd == fd) {
            // Events newly asked for count as ready until found otherwise.
            p.revents = static_cast<short>(p.revents | (events & ~p.events));
            p.events = events;
            mirror(p);
            return;
        }
    watched.push_back(pollfd{fd, events, events});
    mirror(watched.back());
}

void idle_unwatch(int fd) {
    for (auto it = watched.begin(); it != watched.end(); ++it)
        if (it->fd == fd) {
            it->revents = 0;
            mirror(*it);
            watched.erase(it);
            return;
        }
}

void idle_add_hook(IdleHook hook) {
    for (IdleHook h : hooks)
        if (h == hook) return;
    hooks.push_back(hook);
}

}  // namespace platform
