#include "wait.h"

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/prctl.h>
#include <time.h>
#endif

namespace koravin {

namespace {
WaitFunction& CurrentWait() {
    static WaitFunction wait;
    return wait;
}
ClockFunction& CurrentClock() {
    static ClockFunction clock;
    return clock;
}
SteadyClockFunction& CurrentSteadyClock() {
    static SteadyClockFunction clock;
    return clock;
}
// The idlers of IdleUntil, so that a virtual clock that moves can wake them. Each is told under
// its own mutex, so that a move between its check and its sleep is not lost.
struct Idler {
    std::mutex* mutex;
    std::condition_variable* wake;
};
std::mutex& IdlersMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<Idler>& Idlers() {
    static std::vector<Idler> idlers;
    return idlers;
}

// Sleeps until the deadline. On Linux an absolute sleep on CLOCK_MONOTONIC, the clock behind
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
} // namespace

void Wait(std::chrono::milliseconds duration) {
    if (const auto& wait = CurrentWait())
        wait(duration);
    else
        SleepUntil(std::chrono::steady_clock::now() + duration);
}

void WaitFrom(std::chrono::steady_clock::time_point start, std::chrono::milliseconds duration) {
    // Both clocks must be the real ones for the deadline to mean what it says.
    if (CurrentWait() || CurrentSteadyClock())
        Wait(duration);
    else
        SleepUntil(start + duration);
}

bool WaitFromUnless(std::chrono::steady_clock::time_point start, std::chrono::milliseconds duration,
                    const std::function<bool()>& stop) {
    constexpr std::chrono::milliseconds kLookEvery{50};
    // A test's wait or clock takes each call as a whole wait: the duration in one piece.
    if (!CurrentWait() && !CurrentSteadyClock())
        for (auto until = kLookEvery; until < duration; until += kLookEvery) {
            if (stop())
                return false;
            SleepUntil(start + until);
        }
    if (stop())
        return false;
    WaitFrom(start, duration);
    return true;
}

void WakeOnTime() {
#ifdef __linux__
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); // 1 ns; 0 would restore the default
#endif
}

WaitFunction SetWaitFunction(WaitFunction wait) {
    return std::exchange(CurrentWait(), std::move(wait));
}

std::chrono::system_clock::time_point Now() {
    if (const auto& clock = CurrentClock())
        return clock();
    return std::chrono::system_clock::now();
}

ClockFunction SetClockFunction(ClockFunction clock) {
    return std::exchange(CurrentClock(), std::move(clock));
}

std::chrono::steady_clock::time_point SteadyNow() {
    if (const auto& clock = CurrentSteadyClock())
        return clock();
    return std::chrono::steady_clock::now();
}

SteadyClockFunction SetSteadyClockFunction(SteadyClockFunction clock) {
    return std::exchange(CurrentSteadyClock(), std::move(clock));
}

void IdleUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
               std::chrono::steady_clock::time_point deadline, const std::function<bool()>& woken) {
    const auto done = [&] { return woken() || SteadyNow() >= deadline; };
    if (!CurrentSteadyClock()) {
        wake.wait_until(lock, deadline, done);
        return;
    }
    // The registry's mutex is never taken while the idler's is held: NotifyClockMoved takes them
    // the other way round. A move before the registration is seen by the first check of done.
    lock.unlock();
    {
        const std::lock_guard idlers(IdlersMutex());
        Idlers().push_back({lock.mutex(), &wake});
    }
    lock.lock();
    wake.wait(lock, done);
    lock.unlock();
    {
        const std::lock_guard idlers(IdlersMutex());
        std::erase_if(Idlers(), [&](const Idler& idler) { return idler.wake == &wake; });
    }
    lock.lock();
}

void NotifyClockMoved() {
    const std::lock_guard idlers(IdlersMutex());
    for (const Idler& idler : Idlers()) {
        const std::lock_guard lock(*idler.mutex);
        idler.wake->notify_all();
    }
}

WaitClock::WaitClock() : m_start(SteadyNow()) {}

void WaitClock::Wait(std::chrono::milliseconds duration) {
    koravin::Wait(duration);
    m_waited += duration;
}

std::chrono::milliseconds WaitClock::Elapsed() const {
    const auto passed =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyNow() - m_start);
    return std::max(passed, m_waited);
}

} // namespace koravin
