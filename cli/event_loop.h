#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace koravin::cli {

// The main thread's loop: the bus engine's callbacks post their work here, so that everything
// the command line prints is printed from one thread, and SIGINT, SIGTERM and SIGHUP arrive here
// through a signalfd instead of interrupting anything. Make it before any other thread starts: it
// blocks the three signals, and every thread started afterwards inherits that.
class EventLoop {
public:
    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // From any thread: the task runs on the loop's thread, in the order posted.
    void Post(std::function<void()> task);
    // From a task: Run returns once the tasks posted before have run.
    void Quit();
    // Runs posted tasks until Quit; each signal that arrives meanwhile is handed to interrupted.
    void Run(const std::function<void(int signal)>& interrupted);

private:
    int m_signals = -1;
    int m_wake = -1;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    bool m_quit = false;
};

} // namespace koravin::cli
