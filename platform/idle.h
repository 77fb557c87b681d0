// Idle detection. The program busy-waits everywhere; the platform notices when
// its polls keep finding nothing and then blocks in poll() on the watched host
// descriptors until the next hundredth of a second (or until a descriptor is
// ready), so waits stay exact while an idle program costs almost nothing. On
// the virtual clock the wait advances the clock by the hundredth instead.
//
// A wait loop that knows when it next has something to do (a key wait whose
// only timed work is the connect clock) says so with idle_quiet_until; the
// machine then sleeps until that time, or until input comes, in one go.
#pragma once

#include <poll.h>

#include <cstdint>

namespace platform {

// No time of day given: the program may have something due in every hundredth.
constexpr uint32_t kQuietNoTime = UINT32_MAX;
// Nothing of the program's is timed: only input gives it work.
constexpr uint32_t kQuietAnyTime = UINT32_MAX - 1;
// The most hundredths one idle sleep lasts, whatever the program says.
constexpr uint32_t kLongestIdleSleep = 100;

namespace detail {
// Empty polls in a row; below zero while received bytes hold a credit.
extern int idle_count;
// The time of day (hundredths) before which the program's passes do nothing
// new unless input comes, or kQuietNoTime.
extern uint32_t quiet_until;
constexpr int kIdleThreshold = 16;
constexpr int kPollsPerReceivedByte = 16;
constexpr int kMostSavedPolls = 65536;
}  // namespace detail

// Block until the next hundredth or a watched descriptor becomes ready.
void idle_wait();

// A poll of the program found nothing (no key, no byte, same time of day).
// The program's wait loops make a few platform calls per pass, so the
// threshold is a handful of passes.
inline void note_idle() {
    if (++detail::idle_count >= detail::kIdleThreshold) idle_wait();
}
// Something happened (a key, a received byte, output); resets the idle count.
// What the program said about its quiet time no longer holds either.
inline void note_activity() {
    if (detail::idle_count > 0) detail::idle_count = 0;
    detail::quiet_until = kQuietNoTime;
}
// A received byte reached the program: it may sit in the program's own
// buffer for a while, so the machine keeps running (a credit of empty polls,
// saved up to a bound) until the program has had time to take it: a program
// takes a byte from its buffer in a few polls, so bytes buffered on a burst
// are all handled before the machine sleeps.
inline void note_received() {
    using namespace detail;
    quiet_until = kQuietNoTime;
    idle_count = idle_count > 0 ? -kPollsPerReceivedByte : idle_count - kPollsPerReceivedByte;
    if (idle_count < -kMostSavedPolls) idle_count = -kMostSavedPolls;
}

// The program's passes will find nothing new to do before the time of day
// given (hundredths since midnight) unless a key, a byte or a caller comes:
// the idle sleeps until then (kLongestIdleSleep at most). Holds until the next
// activity or idle sleep, so a wait loop says it in every pass; a loop that
// ends without activity says kQuietNoTime, so the waits after it sleep by the
// hundredth again.
inline void idle_quiet_until(uint32_t time_of_day) {
    detail::quiet_until = time_of_day;
}

// Idle sleeps so far: the times an idle machine woke (tests, benchmarks).
uint64_t idle_sleeps();

// A part of the machine that must look at something by the hundredth (a
// device's modem lines, a key sequence's time-out) gives the most hundredths
// the next idle sleep may last (1: the next hundredth).
using IdleLimit = uint32_t (*)();
void idle_add_limit(IdleLimit limit);

// Descriptors that end an idle wait when ready. events as for poll().
void idle_watch(int fd, short events);
void idle_unwatch(int fd);

namespace detail {
// The answers of the last poll by descriptor (0 for one not watched), for
// descriptors below kReadyTable; host_ready_far asks about the others.
constexpr int kReadyTable = 256;
extern short ready_by_fd[kReadyTable];
extern unsigned ready_questions;
constexpr unsigned kQuestionsPerLook = 8;
void refresh_when_due();
bool host_ready_far(int fd, short events);
}  // namespace detail

// Whether a watched descriptor may be ready for the events asked (a hang-up
// or error counts as ready). The answer comes from the last poll of all
// watched descriptors, which every idle wait makes and which is made afresh
// in every hundredth and at most once a millisecond otherwise, so a busy
// machine makes no system call per service point. A newly watched
// descriptor counts as ready until a read finds it empty.
inline bool host_ready(int fd, short events) {
    if (++detail::ready_questions % detail::kQuestionsPerLook == 0) detail::refresh_when_due();
    if (static_cast<unsigned>(fd) < detail::kReadyTable)
        return (detail::ready_by_fd[fd] & (events | POLLHUP | POLLERR | POLLNVAL)) != 0;
    return detail::host_ready_far(fd, events);
}
// A read or write found nothing to do: wait for the next poll to say otherwise.
void host_drained(int fd, short events);

// Called before blocking: flushes pending console output and the like.
using IdleHook = void (*)();
void idle_add_hook(IdleHook hook);

}  // namespace platform
