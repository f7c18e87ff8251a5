#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

namespace koravin {

// The answer to a question that an operation asks in the middle of its sequence (a failure the
// technician must have seen before the scan goes on): the operation waits on the engine's
// thread, the window gives the answer from its own. A stop request ends the wait unanswered.
template <typename T> class PendingAnswer {
public:
    // The first answer counts; later ones are ignored.
    void Give(T value) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_answer)
                return;
            m_answer = std::move(value);
        }
        m_given.notify_all();
    }

    // Blocks until the answer is given or a stop is requested; none when stopped unanswered.
    // The stop is looked for every 20 ms rather than waited for with the stop token
    // (condition_variable_any), whose wait hangs with MinGW's libstdc++: a stop is rare, and
    // answered soon enough so.
    std::optional<T> Wait(std::stop_token stop) {
        std::unique_lock lock(m_mutex);
        while (!m_answer && !stop.stop_requested())
            m_given.wait_for(lock, std::chrono::milliseconds(20));
        return m_answer;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_given;
    std::optional<T> m_answer;
};

} // namespace koravin
