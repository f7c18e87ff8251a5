#include "wait.h"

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

} // namespace koravin
