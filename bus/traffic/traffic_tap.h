#pragma once

#include "bus/bus_engine.h"
#include "bus/transaction.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace koravin {

// Whatever takes the transactions of the bus: the ring the traffic monitor shows, a recording to
// a file, a trace on a terminal. Take is called on the thread of the engine that made the
// transaction, one transaction at a time in the order of their numbers: a sink is quick, and
// never waits for a disk or a window.
class TrafficSink {
public:
    virtual ~TrafficSink() = default;
    // The transaction with its number in the program's traffic (from 1).
    virtual void Take(std::uint64_t sequence, const TransactionRecord& record) = 0;
};

// The tap on the bus: every engine of a program tells its transactions to the one tap
// (SetTransactionObserver(tap.Observer())), and the tap numbers each and hands it to every sink
// attached, so that the monitor, its exports and a recording name a transaction alike.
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
    // Held while a transaction is numbered and handed out, so that every sink gets the numbers
    // in order (engines that record at once take turns), and Detach waits for a Take in progress.
    std::mutex m_mutex;
    std::vector<std::shared_ptr<TrafficSink>> m_sinks;
    std::uint64_t m_numbered = 0;
};

} // namespace koravin
