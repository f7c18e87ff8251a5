#pragma once

#include "cli_texts.h"
#include "event_loop.h"
#include "json.h"
#include "options.h"
#include "output.h"
#include "traffic_output.h"

#include "bus/bus_engine.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace koravin::cli {

// One run of the command line: the main thread's loop, a bus engine for each port named, the
// traffic's trace and capture, the texts and the output. The engines' callbacks hand their work
// to the loop (OnMain), so that results are printed on the main thread in the order they came.
//
// Every run ends with one summary (its exit status, each port's status): a json document holds
// the results and the summary, JSON Lines print each result as it comes and the summary last.
class Session {
public:
    explicit Session(const Invocation& invocation);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // What must stand before any port opens: the capture. 0, or the exit status after the
    // message why not.
    int Prepare();
    // The run's end: the engines stopped, the capture closed, the summary printed. The exit
    // status: the command's, unless the capture or the output failed or a signal came.
    int End(int status);

    const Invocation& Call() const { return m_invocation; }
    const Texts& Text() const { return m_texts; }
    Output& Out() { return m_output; }
    std::size_t PortCount() const { return m_invocation.ports.size(); }
    const PortArgument& Port(std::size_t port) const { return m_invocation.ports[port]; }

    // A callback for an operation: called on an engine's thread, it runs f with copies of the
    // arguments on the main thread.
    template <typename... Args, typename F> std::function<void(Args...)> OnMain(F f) {
        return [this, f = std::move(f)](Args... args) {
            m_loop.Post([f, ... copies = std::decay_t<Args>(args)] { f(copies...); });
        };
    }

    // Posts the operation to the port's engine (at `when` on the steady clock if given). Its
    // end must call Finish once; Wait returns when every operation started has.
    void Start(std::shared_ptr<Operation> operation, std::size_t port = 0,
               std::optional<std::chrono::steady_clock::time_point> when = std::nullopt);
    // Decides what a signal does: true stops the operations (after the transaction at hand),
    // false lets them go on. Without one every signal stops them.
    using SignalHandler = std::function<bool(int signal)>;
    // Runs the loop until every operation started has ended. A SIGINT, SIGTERM or SIGHUP
    // meanwhile, or a stdout that has gone, asks the operations to stop after the transaction at
    // hand; their ends are still waited for.
    void Wait(const SignalHandler& onSignal = {});
    // Start and Wait for one operation on the first port.
    void Run(std::shared_ptr<Operation> operation,
             std::optional<std::chrono::steady_clock::time_point> when = std::nullopt) {
        Start(std::move(operation), 0, when);
        Wait();
    }
    // From the main thread: an operation started has ended.
    void Finish();

    // Prints results to stdout; a stdout that has gone stops the operations.
    void Print(std::string_view text);
    // A result for json and jsonl: printed as a line at once, or kept for the document.
    void Result(const JsonObject& result);
    // Further members of the summary (found devices, the estimate), in the order given.
    void AddToSummary(std::string_view key, std::string_view json);
    // The status a port ended with (the worst of those given), and the message of its failure.
    void SetPortStatus(std::size_t port, int status, const std::string& error = {});
    int PortStatus(std::size_t port) const { return m_portStatus[port]; }
    // The port failed: its message (and a hint) on stderr, naming the port, with `extra` on a
    // line of its own; a result "port" with the failure. Returns 3.
    int ReportPortFailure(std::size_t port, const SerialError& failure,
                          std::string_view extra = {});

    // 130 after SIGINT, 143 after SIGTERM, 129 after SIGHUP, 141 when stdout went away, 1 when
    // it failed otherwise; 0 otherwise.
    int StopStatus() const;
    // Whether the run is asked to stop (a signal, or a stdout that has gone).
    bool Stopping() const { return StopStatus() != 0; }

    // The operations end after the transaction at hand; those that wait for their turn at
    // once.
    void StopRunning();

private:
    void PrintSummary(int status);

    const Invocation& m_invocation;
    Texts m_texts;
    Output m_output;
    EventLoop m_loop; // before the engines: their threads must start with the signals blocked
    TrafficOutput m_traffic;
    std::vector<std::unique_ptr<BusEngine>> m_engines;
    std::vector<std::shared_ptr<Operation>> m_running;
    int m_pending = 0;
    int m_signal = 0;
    std::vector<int> m_portStatus;
    std::vector<std::string> m_portErrors;
    std::vector<std::string> m_results; // json: the document's results
    std::string m_summaryMembers;
};

// Which of two exit statuses tells more of what went wrong: a signal or a gone stdout over
// everything, then a bad command line, another failure, a port, a failed update, a bad reply,
// silence, and success last.
int WorstStatus(int a, int b);

} // namespace koravin::cli
