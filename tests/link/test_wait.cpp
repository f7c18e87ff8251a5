// The real sleep behind Wait and WaitFrom: it ends at its deadline, not before, also when a
// signal interrupts it; WaitFrom counts the time since its start in. (How exactly it keeps the
// deadline is for the benchmarks.)
#include "link/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include <pthread.h>

namespace koravin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void IgnoreSignal(int) {}

TEST(Wait, SleepsToItsDeadlineThroughSignals) {
    // Without SA_RESTART, as a program's own signal handler may be: the interrupted sleep returns
    // early unless the wait resumes it.
    struct sigaction action = {};
    action.sa_handler = IgnoreSignal;
    struct sigaction previous = {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    std::promise<pthread_t> sleeper;
    auto sleeping = sleeper.get_future();
    std::chrono::nanoseconds slept{};
    std::thread thread([&] {
        WakeOnTime();
        sleeper.set_value(pthread_self());
        const auto start = Clock::now();
        Wait(200ms);
        slept = Clock::now() - start;
    });
    const pthread_t id = sleeping.get();
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(20ms);
        pthread_kill(id, SIGUSR1);
    }
    thread.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GE(slept, 200ms);
    EXPECT_LT(slept, 10s); // a deadline computed wrong sleeps for ever, or not at all
}

TEST(Wait, FromAStartCountsTheTimeSinceIn) {
    // As after a write that took 200 ms: of a 250 ms wait, 50 ms are left.
    const auto start = Clock::now() - 200ms;
    WaitFrom(start, 250ms);
    const auto slept = Clock::now() - (start + 200ms);
    EXPECT_GE(Clock::now() - start, 250ms);
    EXPECT_LT(slept, 250ms); // not the whole duration again
}

} // namespace
} // namespace koravin
