#include "wait.h"

#include <algorithm>
#include <thread>
#include <utility>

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
} // namespace

void Wait(std::chrono::milliseconds duration) {
    if (const auto& wait = CurrentWait())
        wait(duration);
    else
        std::this_thread::sleep_for(duration);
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

WaitClock::WaitClock() : m_start(std::chrono::steady_clock::now()) {}

void WaitClock::Wait(std::chrono::milliseconds duration) {
    koravin::Wait(duration);
    m_waited += duration;
}

std::chrono::milliseconds WaitClock::Elapsed() const {
    const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - m_start);
    return std::max(passed, m_waited);
}

} // namespace koravin
