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
SteadyClockFunction& CurrentSteadyClock() {
    static SteadyClockFunction clock;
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

std::chrono::steady_clock::time_point SteadyNow() {
    if (const auto& clock = CurrentSteadyClock())
        return clock();
    return std::chrono::steady_clock::now();
}

SteadyClockFunction SetSteadyClockFunction(SteadyClockFunction clock) {
    return std::exchange(CurrentSteadyClock(), std::move(clock));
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
