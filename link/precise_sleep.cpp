// The fixed waits' sleep on POSIX.
#include "precise_sleep.h"

#include "wait.h"

#include <cerrno>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#include <time.h>
#endif

namespace koravin {

// On Linux an absolute sleep on CLOCK_MONOTONIC, the clock behind
// std::chrono::steady_clock: a signal that interrupts it resumes towards the same deadline.
void SleepUntil(std::chrono::steady_clock::time_point deadline) {
#ifdef __linux__
    const auto since = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec until{};
    until.tv_sec = static_cast<time_t>(seconds.count());
    until.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
#else
    std::this_thread::sleep_until(deadline);
#endif
}

void WakeOnTime() {
#ifdef __linux__
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); // 1 ns; 0 would restore the default
#endif
}

} // namespace koravin
