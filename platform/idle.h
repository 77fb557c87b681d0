// Idle detection. The program busy-waits everywhere; the platform notices when
// its polls keep finding nothing and then blocks in poll() on the watched host
// descriptors until the next hundredth of a second (or until a descriptor is
// ready), so waits stay exact while an idle program costs almost nothing. On
// the virtual clock the wait advances the clock by the hundredth instead.
#pragma once

namespace platform {

// A poll of the program found nothing (no key, no byte, same time of day).
void note_idle();
// Something happened (a key, a received byte, output); resets the idle count.
void note_activity();
// Block until the next hundredth or a watched descriptor becomes ready.
void idle_wait();

// Descriptors that end an idle wait when ready. events as for poll().
void idle_watch(int fd, short events);
void idle_unwatch(int fd);

// Called before blocking: flushes pending console output and the like.
using IdleHook = void (*)();
void idle_add_hook(IdleHook hook);

}  // namespace platform
