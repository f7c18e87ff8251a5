#pragma once

#include "bus/transaction.h"
#include "frame_summary.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace koravin {

// A transaction as the traffic views and files take it: its number in the order of recording
// (from 1), the record, its decoded summary, and when the transaction before it was written, for
// the gap between the two (none for the first one known).
struct TrafficEntry {
    std::uint64_t sequence = 0;
    TransactionRecord record;
    FrameSummary summary;
    std::optional<std::chrono::steady_clock::time_point> previousWritten;
};

inline TrafficEntry MakeTrafficEntry(
    std::uint64_t sequence, const TransactionRecord& record,
    std::optional<std::chrono::steady_clock::time_point> previousWritten = std::nullopt) {
    return {sequence, record, DecodeTransaction(record.request, record.reply, record.portError),
            previousWritten};
}

} // namespace koravin
