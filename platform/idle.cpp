// Idle detection: after enough empty polls within one hundredth of a second
// the machine sleeps in poll() until the next hundredth begins, or until the
// time the program said it has nothing due before.
#include "platform/idle.h"

#include <poll.h>

#include <algorithm>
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
uint32_t quiet_until = kQuietNoTime;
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
std::vector<IdleLimit> limits;
uint64_t last_refresh_ns = 0;
uint32_t refreshed_in = 0;  // clock_hundredths_begun at the last refresh
uint64_t sleeps = 0;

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

// The most hundredths the parts of the machine let the next sleep last.
uint32_t machine_limit() {
    uint32_t most = kLongestIdleSleep;
    for (IdleLimit limit : limits) most = std::min(most, limit());
    return std::max(most, uint32_t{1});
}

// Hundredths this sleep may last: to the program's quiet time, if it gave
// one still ahead, within what the machine allows.
uint32_t hundredths_to_sleep() {
    uint32_t until = detail::quiet_until;
    detail::quiet_until = kQuietNoTime;
    if (until == kQuietNoTime) return 1;
    if (until == kQuietAnyTime) return machine_limit();
    uint32_t now = clock_hundredths();
    uint32_t ahead = (until % kHundredthsPerDay + kHundredthsPerDay - now) % kHundredthsPerDay;
    // Due now, or already past (a pass that took longer than it meant to).
    if (ahead == 0 || ahead > kHundredthsPerDay / 2) return 1;
    return std::min(ahead, machine_limit());
}

bool any_ready() {
    for (const auto& p : watched)
        if (p.revents & (p.events | POLLHUP | POLLERR | POLLNVAL)) return true;
    return false;
}

// On the virtual clock a sleep is gone through hundredth by hundredth, with
// the hooks run in each as a real machine would see them, and ends where a
// real one would be woken: a descriptor ready, or a part of the machine that
// must look now (keys pushed by a test, say).
void virtual_sleep(uint32_t hundredths) {
    for (uint32_t i = 0;; ++i) {
        // Let a descriptor that is already ready be seen, but never block:
        // virtual time runs only as fast as the program waits.
        refresh(0);
        if (i > 0 && (any_ready() || machine_limit() == 1)) return;
        clock_advance(1);
        if (i + 1 == hundredths) return;
        for (IdleHook hook : hooks) hook();
    }
}

}  // namespace

void idle_wait() {
    detail::idle_count = 0;
    ++sleeps;
    for (IdleHook hook : hooks) hook();
    uint32_t hundredths = hundredths_to_sleep();
    if (clock_is_virtual()) {
        virtual_sleep(hundredths);
        service_soon();
        return;
    }
    // Sleep until the hundredth of the host clock that ends the quiet begins
    // (or a watched descriptor wakes us); the time of day is read from the
    // same clock.
    refresh(clock_sleep_begins(hundredths));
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

uint64_t idle_sleeps() {
    return sleeps;
}

void idle_add_limit(IdleLimit limit) {
    for (IdleLimit l : limits)
        if (l == limit) return;
    limits.push_back(limit);
}

void idle_add_hook(IdleHook hook) {
    for (IdleHook h : hooks)
        if (h == hook) return;
    hooks.push_back(hook);
}

}  // namespace platform
