// The fixed waits' sleep on Windows: a waitable timer of high resolution (Windows 10 1803 and
// later), one per thread, set to the time left until the deadline. Where the system has no
// high-resolution timer, a plain one, whose wake-ups follow the system timer's period.
// Under Wine a waitable timer is an object of the Wine server, each wait three round trips to
// that process, which a busy machine delays by milliseconds; a non-alertable NtDelayExecution
// sleeps in the process itself there (a select with a timeout in microseconds): that is used.
#include "precise_sleep.h"

#include "wait.h"

#include <windows.h>

#include <mmsystem.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace koravin {

namespace {

class ThreadTimer {
public:
    ThreadTimer() {
        m_timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                         TIMER_ALL_ACCESS);
        if (!m_timer)
            m_timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    ~ThreadTimer() {
        if (m_timer)
            CloseHandle(m_timer);
    }
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;

    // Sleeps for the time in units of 100 ns; false when the timer cannot be used.
    bool Sleep(long long hundredsOfNanoseconds) {
        LARGE_INTEGER due{};
        due.QuadPart = -hundredsOfNanoseconds; // negative: relative to now
        return m_timer && SetWaitableTimer(m_timer, &due, 0, nullptr, nullptr, FALSE) &&
               WaitForSingleObject(m_timer, INFINITE) == WAIT_OBJECT_0;
    }

private:
    HANDLE m_timer = nullptr;
};

using DelayExecution = LONG(NTAPI*)(BOOLEAN alertable, LARGE_INTEGER* interval);

// Wine's NtDelayExecution, or none on Windows itself (its ntdll has no wine_get_version).
DelayExecution WineDelayExecution() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version"))
        return nullptr;
    return reinterpret_cast<DelayExecution>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDelayExecution")));
}

} // namespace

void SleepUntil(std::chrono::steady_clock::time_point deadline) {
    using Ticks = std::chrono::duration<long long, std::ratio<1, 10'000'000>>;
    static const DelayExecution wineDelay = WineDelayExecution();
    for (;;) {
        const auto left = std::chrono::ceil<Ticks>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        if (wineDelay) {
            LARGE_INTEGER interval{};
            interval.QuadPart = -left.count(); // negative: relative to now
            wineDelay(FALSE, &interval);
            continue;
        }
        thread_local ThreadTimer timer;
        if (!timer.Sleep(left.count()))
            ::Sleep(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
}

void WakeOnTime() {
    // The bus engine's other waits (its idle wait between operations, the cyclic reading's due
    // time) wake on the system timer: a period of 1 ms instead of the default 15.6 ms, as long
    // as the program runs.
    static const bool asked = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)asked;
}

} // namespace koravin
