#include "traffic_tap.h"

#include <algorithm>

namespace koravin {

void TrafficTap::Attach(std::shared_ptr<TrafficSink> sink) {
    const std::unique_lock lock(m_mutex);
    m_sinks.push_back(std::move(sink));
}

void TrafficTap::Detach(const TrafficSink* sink) {
    const std::unique_lock lock(m_mutex);
    std::erase_if(m_sinks, [sink](const auto& attached) { return attached.get() == sink; });
}

void TrafficTap::Record(const TransactionRecord& record) {
    const std::shared_lock lock(m_mutex);
    for (const auto& sink : m_sinks)
        sink->Take(record);
}

BusEngine::TransactionObserver TrafficTap::Observer() {
    return [this](const TransactionRecord& record) { Record(record); };
}

} // namespace koravin
