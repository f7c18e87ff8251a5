#pragma once

#include "bus/bus_engine.h"
#include "bus/transaction.h"

#include <memory>
#include <shared_mutex>
#include <vector>

namespace koravin {

// Whatever takes the transactions of the bus: the ring the traffic monitor shows, a recording to
// a file, a trace on a terminal. Take is called on the thread of the engine that made the
// transaction, several engines at once: a sink is thread-safe and quick, and never waits for a
// disk or a window.
class TrafficSink {
public:
    virtual ~TrafficSink() = default;
    virtual void Take(const TransactionRecord& record) = 0;
};

// The tap on the bus: every engine of a program tells its transactions to the one tap
// (SetTransactionObserver(tap.Observer())), and the tap hands each to every sink attached.
// Attach and Detach may be called from any thread, also while engines record.
class TrafficTap {
public:
    void Attach(std::shared_ptr<TrafficSink> sink);
    // The sink gets nothing more once this returns.
    void Detach(const TrafficSink* sink);

    void Record(const TransactionRecord& record);
    // The observer for an engine; it refers to this tap, which must outlive the engine.
    BusEngine::TransactionObserver Observer();

private:
    // Shared while records are handed out (engines record side by side); Attach and Detach take
    // it alone, so Detach waits for a Take in progress.
    std::shared_mutex m_mutex;
    std::vector<std::shared_ptr<TrafficSink>> m_sinks;
};

} // namespace koravin
