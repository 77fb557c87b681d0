// Idle detection. The program busy-waits everywhere; the platform notices when
// its polls keep finding nothing and then blocks in poll() on the watched host
// descriptors until the next hundredth of a second (or until a descriptor is
// ready), so waits stay exact while an idle program costs almost nothing. On
// the virtual clock the wait advances the clock by the hundredth instead.
#pragma once

#include <poll.h>

namespace platform {

namespace detail {
// Empty polls in a row; below zero while received bytes hold a credit.
extern int idle_count;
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
inline void note_activity() {
    if (detail::idle_count > 0) detail::idle_count = 0;
}
// A received byte reached the program: it may sit in the program's own
// buffer for a while, so the machine keeps running (a credit of empty polls,
// saved up to a bound) until the program has had time to take it: a program
// takes a byte from its buffer in a few polls, so bytes buffered on a burst
// are all handled before the machine sleeps.
inline void note_received() {
    using namespace detail;
    idle_count = idle_count > 0 ? -kPollsPerReceivedByte : idle_count - kPollsPerReceivedByte;
    if (idle_count < -kMostSavedPolls) idle_count = -kMostSavedPolls;
}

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
