#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace koravin {

// Every fixed wait of the tool goes through Wait, so that tests can put a virtual clock in its
// place. The default sleeps the calling thread to the deadline the duration gives from the call,
// on the monotonic clock, so that neither a signal nor the time to set up the sleep adds to it.
using WaitFunction = std::function<void(std::chrono::milliseconds)>;

void Wait(std::chrono::milliseconds duration);

// Waits until duration has passed since start (a SteadyNow time taken before the work that
// precedes the wait, such as writing a request): with the real sleep, to that deadline, so that
// the work counts into the wait; with a test's wait function or clock, the whole duration.
void WaitFrom(std::chrono::steady_clock::time_point start, std::chrono::milliseconds duration);

// As WaitFrom, but looks for stop() before the wait and every 50 ms within it, so that a long wait
// (a network's round trip, a latency of seconds) ends within 50 ms of a stop: false then.
bool WaitFromUnless(std::chrono::steady_clock::time_point start, std::chrono::milliseconds duration,
                    const std::function<bool()>& stop);

// Asks the system to wake the calling thread at its deadlines as exactly as it can: Linux lets a
// sleeping thread's timer fire up to its timer slack late (50 µs by default) to save wake-ups,
// which the bus's fixed waits and the cyclic reading's ticks would add up. For the threads whose
// waits are the bus's timing; elsewhere it changes nothing.
void WakeOnTime();

// Installs another wait; an empty function restores the real sleep. Returns the previous one.
// Not synchronised: install before any thread waits.
WaitFunction SetWaitFunction(WaitFunction wait);

// Time stamps (of register readings) come from this one clock, so that tests can fix the time.
using ClockFunction = std::function<std::chrono::system_clock::time_point()>;

std::chrono::system_clock::time_point Now();

// Installs another clock; an empty function restores the system clock. Returns the previous one.
ClockFunction SetClockFunction(ClockFunction clock);

// The steady time WaitClock measures with, so that a test's virtual clock can stand in for it
// too: with the real steady clock beside a virtual wait, a busy machine would make real time
// outrun the virtual one, and a deadline fall due early.
using SteadyClockFunction = std::function<std::chrono::steady_clock::time_point()>;

std::chrono::steady_clock::time_point SteadyNow();

// Installs another steady clock; an empty function restores the real one. Returns the previous.
SteadyClockFunction SetSteadyClockFunction(SteadyClockFunction clock);

// Idles the calling thread until the steady time (SteadyNow) reaches deadline or woken() holds,
// on the caller's condition variable and its locked mutex: woken() is checked under the lock
// whenever the variable is notified. With the real clock it sleeps until the deadline; with a
// test's virtual steady clock, which moves only when the test lets time pass, it sleeps until
// NotifyClockMoved says the deadline is reached. The bus engine idles so between operations.
void IdleUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
               std::chrono::steady_clock::time_point deadline, const std::function<bool()>& woken);

// Tells every idler that a virtual steady clock moved. Called by whoever installed one, after
// each move; with the real clock it is not needed.
void NotifyClockMoved();

// Time across a series of Waits, for deadlines and time-outs: the steady time passed or the time
// waited, whichever is more. So a deadline holds with the real sleep (which may oversleep, or
// do other work meanwhile) and with a test's virtual clock (where no real time passes) alike,
// and a change of the system clock does not move it.
class WaitClock {
public:
    WaitClock();
    // Waits through Wait and counts the duration.
    void Wait(std::chrono::milliseconds duration);
    std::chrono::milliseconds Elapsed() const;

private:
    std::chrono::steady_clock::time_point m_start;
    std::chrono::milliseconds m_waited{0};
};

} // namespace koravin
