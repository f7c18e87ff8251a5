/*
 * Record numbers each transaction and hands it to every attached sink while still holding the
 * mutex that Attach and Detach take, so a Detach returns only after a Take in progress ends.
 */
#include "traffic_tap.h"

#include <algorithm>

namespace koravin {

void TrafficTap::Attach(std::shared_ptr<TrafficSink> sink) {
    const std::lock_guard lock(m_mutex);
    m_sinks.push_back(std::move(sink));
}

void TrafficTap::Detach(const TrafficSink* sink) {
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_sinks, [sink](const auto& attached) { return attached.get() == sink; });
}

void TrafficTap::Record(const TransactionRecord& record) {
    const std::lock_guard lock(m_mutex);
    // Pre-increment, so the first transaction is numbered 1.
    const std::uint64_t sequence = ++m_numbered;
    for (const auto& sink : m_sinks)
        sink->Take(sequence, record);
}

BusEngine::TransactionObserver TrafficTap::Observer() {
    return [this](const TransactionRecord& record) { Record(record); };
}

} // namespace koravin
