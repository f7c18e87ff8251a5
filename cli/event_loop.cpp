/*
 * Runs posted tasks and reports stop signals on the thread that calls Run, waking through poll on
 * two descriptors: an eventfd that Post bumps and a signalfd that receives SIGINT, SIGTERM and
 * SIGHUP. Tasks are queued under m_mutex and taken one at a time, and the loop polls only when the
 * queue is empty.
 */
#include "event_loop.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace koravin::cli {

namespace {
sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}
} // namespace

EventLoop::EventLoop() {
    const sigset_t signals = StopSignals();
    // The signals must be blocked before the signalfd is made; otherwise their default action ends
    // the process instead of queuing them for the descriptor.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    m_signals = signalfd(-1, &signals, SFD_CLOEXEC);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

EventLoop::~EventLoop() {
    if (m_signals >= 0)
        close(m_signals);
    if (m_wake >= 0)
        close(m_wake);
}

void EventLoop::Post(std::function<void()> task) {
    {
        const std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(m_wake, &one, sizeof one);
}

void EventLoop::Quit() {
    m_quit = true;
}

void EventLoop::Run(const std::function<void(int signal)>& interrupted) {
    m_quit = false;
    // Quit takes effect only here, after the running task returns.
    while (!m_quit) {
        std::function<void()> task;
        {
            const std::lock_guard lock(m_mutex);
            if (!m_tasks.empty()) {
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
        }
        if (task) {
            task();
            continue;
        }
        // A Post that lands between the queue check and this poll has already bumped the eventfd,
        // so poll returns at once instead of sleeping on a queued task.
        pollfd ready[2] = {{m_wake, POLLIN, 0}, {m_signals, POLLIN, 0}};
        if (poll(ready, 2, -1) < 0)
            continue; // EINTR: a signal that is not ours
        if (ready[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto drained = read(m_wake, &count, sizeof count);
        }
        if (ready[1].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(m_signals, &info, sizeof info) == sizeof info && interrupted)
                interrupted(static_cast<int>(info.ssi_signo));
        }
    }
}

} // namespace koravin::cli
