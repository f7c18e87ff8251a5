// The main thread's loop on Windows: Ctrl+C, Ctrl+Break and the console window's close arrive
// through the console's control handler (on a thread of the system's) and are handed to the
// loop as SIGINT and SIGTERM.
#include "event_loop.h"

#include <condition_variable>
#include <csignal>

#include <windows.h>

namespace koravin::cli {

namespace {

// The loop that the control handler tells; one loop at a time.
std::mutex g_loopMutex;
EventLoop* g_loop = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
    int signal = 0;
    switch (event) {
    case CTRL_C_EVENT:
        signal = SIGINT;
        break;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        signal = SIGTERM;
        break;
    default:
        return FALSE;
    }
    const std::lock_guard lock(g_loopMutex);
    if (!g_loop)
        return FALSE;
    g_loop->Interrupt(signal);
    return TRUE; // the transaction at hand finishes; the loop ends the run
}

} // namespace

EventLoop::EventLoop() {
    const std::lock_guard lock(g_loopMutex);
    g_loop = this;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

EventLoop::~EventLoop() {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    const std::lock_guard lock(g_loopMutex);
    if (g_loop == this)
        g_loop = nullptr;
}

void EventLoop::Post(std::function<void()> task) {
    {
        const std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wakeUp.notify_one();
}

void EventLoop::Interrupt(int signal) {
    {
        const std::lock_guard lock(m_mutex);
        m_signalsArrived.push_back(signal);
    }
    m_wakeUp.notify_one();
}

void EventLoop::Quit() {
    m_quit = true;
}

void EventLoop::Run(const std::function<void(int signal)>& interrupted) {
    m_quit = false;
    while (!m_quit) {
        std::function<void()> task;
        int signal = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wakeUp.wait(lock, [this] { return !m_tasks.empty() || !m_signalsArrived.empty(); });
            if (!m_tasks.empty()) {
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            } else {
                signal = m_signalsArrived.front();
                m_signalsArrived.pop_front();
            }
        }
        if (task)
            task();
        else if (interrupted)
            interrupted(signal);
    }
}

} // namespace koravin::cli
