#pragma once

#include "operation.h"
#include "transaction.h"

#include "link/device_entry.h"
#include "link/serial_port.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace koravin {

class BusEngine;

// What an operation works with while it runs: the engine's port, its stop request, and the one
// way a request goes over the wire.
class BusContext {
public:
    SerialPort& Port() { return m_port; }
    // Whether the operation was asked to stop (by its caller, or because the engine ends).
    bool StopRequested() const noexcept { return m_operation.StopRequested(); }
    std::stop_token StopToken() const noexcept { return m_operation.StopToken(); }

    // Opens the port with the device's line settings: closes it and opens it again, or where the
    // port can (a server on the network) sets the new line on the connection it holds.
    void Reopen(const DeviceEntry& device);
    // Opens the port with the device's line settings unless it is open: after a port failure
    // the port is let go (so that a replugged adapter gets its device name back), and the next
    // transaction opens it again.
    void EnsureOpen(const DeviceEntry& device);

    // One transaction: discards the input first when asked (readings only; what it discards is
    // told to the observer on its own), writes the request,
    // waits the fixed time (counted from the moment the request is handed to the port) and
    // classifies whatever has arrived. Nothing is retried. Raises
    // SerialError from the port. Every transaction is told to the engine's observer.
    Exchange Transact(const ByteFrame& request, bool purgeFirst, std::chrono::milliseconds wait);

    // Runs this operation again at that time on the steady clock (SteadyNow), unless it is asked
    // to stop meanwhile; operations posted before then run first. The cyclic reading's timer.
    void RunAgainAt(std::chrono::steady_clock::time_point when) { m_runAgainAt = when; }

private:
    // Before a purge: tells the observer the bytes that had arrived unasked, as an entry of
    // their own (no request), since the purge would take them unseen.
    void TellDiscardedInput();
    friend class BusEngine;
    BusContext(BusEngine& engine, Operation& operation);

    BusEngine& m_engine;
    SerialPort& m_port;
    Operation& m_operation;
    std::optional<std::chrono::steady_clock::time_point> m_runAgainAt;
};

// One port and the thread that does all its bus work: operations run one after another in the
// order they were posted, each to its end (or its stop), so that no two transactions ever
// overlap and nothing that waits on the bus runs on the caller's thread. Post and Withdraw may be
// called from any thread.
class BusEngine {
public:
    using TransactionObserver = std::function<void(const TransactionRecord&)>;

    // Takes the port (closed or open) and starts the thread.
    explicit BusEngine(std::unique_ptr<SerialPort> port);
    // Asks the running operation to stop, waits until it has (at its next check, which may be
    // the end of the transaction at hand), drops what is queued, and closes the port.
    ~BusEngine();
    BusEngine(const BusEngine&) = delete;
    BusEngine& operator=(const BusEngine&) = delete;

    // Runs the operation after those posted before it.
    void Post(std::shared_ptr<Operation> operation);
    // Runs the operation at that time on the steady clock (SteadyNow), or as soon as the
    // operations queued before then have run.
    void PostAt(std::chrono::steady_clock::time_point when, std::shared_ptr<Operation> operation);
    // Drops the queued operations of this owner (each told by Dropped) and asks its running one
    // to stop. What the owner posts afterwards runs as usual.
    void Withdraw(const void* owner);

    // Every transaction from now on is told to the observer, on the engine's thread.
    void SetTransactionObserver(TransactionObserver observer);

private:
    friend class BusContext;
    struct Scheduled {
        std::chrono::steady_clock::time_point when;
        std::shared_ptr<Operation> operation;
    };

    void Loop(std::stop_token stop);
    // The next operation to run, or nothing once the engine ends. Called with the lock held.
    std::shared_ptr<Operation> Next(std::unique_lock<std::mutex>& lock,
                                    const std::stop_token& stop);
    void Record(const TransactionRecord& record);

    std::unique_ptr<SerialPort> m_port;
    // The settings the port was last opened with, for the observer's records.
    DeviceEntry m_line;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Operation>> m_queue;
    std::vector<Scheduled> m_scheduled;
    std::shared_ptr<Operation> m_running;
    TransactionObserver m_observer;
    std::atomic<bool> m_hasObserver{false}; // so that a bus nobody watches copies no frames
    std::uint64_t m_changes = 0;            // counts posts, so that an idle engine sees a new one
    std::jthread m_thread;                  // last: it starts once everything else exists
};

} // namespace koravin
