#pragma once

#include "cli_texts.h"
#include "event_loop.h"
#include "options.h"
#include "output.h"

#include "bus/bus_engine.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace koravin::cli {

// One run of the command line: the main thread's loop, the bus engine with the named port, the
// texts and the output. The engine's callbacks hand their work to the loop (OnMain), so that
// results are printed on the main thread in the order they came.
class Session {
public:
    explicit Session(const Invocation& invocation);
    ~Session();

    const Invocation& Call() const { return m_invocation; }
    const Texts& Text() const { return m_texts; }
    Output& Out() { return m_output; }
    BusEngine& Engine() { return *m_engine; }

    // A callback for an operation: called on the engine's thread, it runs f with copies of the
    // arguments on the main thread.
    template <typename... Args, typename F> std::function<void(Args...)> OnMain(F f) {
        return [this, f = std::move(f)](Args... args) {
            m_loop.Post([f, ... copies = std::decay_t<Args>(args)] { f(copies...); });
        };
    }

    // Runs the operation (at `when` on the steady clock if given) and the loop until Finish. A
    // SIGINT or SIGTERM meanwhile, or a stdout that has gone, asks the operation to stop after
    // the transaction at hand; its end is still waited for.
    void Run(std::shared_ptr<Operation> operation,
             std::optional<std::chrono::steady_clock::time_point> when = std::nullopt);
    // From the main thread: the operation has ended, Run returns.
    void Finish() { m_loop.Quit(); }

    // Prints results to stdout; a stdout that has gone stops the operation.
    void Print(std::string_view text);

    // 130 after SIGINT, 143 after SIGTERM, 141 when stdout went away; 0 otherwise.
    int StopStatus() const;

private:
    // The operation ends after the transaction at hand; one that waits for its next tick ends
    // at once.
    void StopRunning();

    const Invocation& m_invocation;
    Texts m_texts;
    Output m_output;
    EventLoop m_loop; // before the engine: its thread must start with the signals blocked
    std::unique_ptr<BusEngine> m_engine;
    std::shared_ptr<Operation> m_running;
    int m_signal = 0;
};

} // namespace koravin::cli
