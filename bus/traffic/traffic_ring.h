#pragma once

#include "traffic_entry.h"
#include "traffic_tap.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace koravin {

// The newest transactions of the bus, for the traffic monitor: a ring that keeps at most
// Capacity() of them and drops the oldest. Each transaction holds 48 bytes beside its frame
// bytes, which lie in one queue of bytes. A transaction keeps the number the tap gave it (taken
// without one, it gets the next number, from 1); numbers never repeat, also across Clear, so a
// view keeps track by them.
//
// Thread-safe: engines add from their threads while a window reads. Every call holds the ring's
// lock only briefly, so that a reader never holds up the bus.
class TrafficRing final : public TrafficSink {
public:
    static constexpr std::size_t kDefaultCapacity = 100'000;

    explicit TrafficRing(std::size_t capacity = kDefaultCapacity);

    void Take(std::uint64_t sequence, const TransactionRecord& record) override;
    // Takes the transaction under the number after the last one's.
    void Take(const TransactionRecord& record);

    // At least 1; a smaller capacity drops the oldest at once.
    void SetCapacity(std::size_t capacity);
    std::size_t Capacity() const;
    // Drops every transaction held.
    void Clear();

    // The numbers held: first up to, not including, end (equal when the ring is empty).
    struct Numbers {
        std::uint64_t first = 1;
        std::uint64_t end = 1;
    };
    Numbers Held() const;

    // A copy of the transaction with that number; none once it was dropped (or before it came).
    std::optional<TrafficEntry> Get(std::uint64_t sequence) const;

    // Calls visit for each transaction held with a number in [from, end), oldest first, until
    // it returns false. The ring is locked only while a few hundred are copied out at a time:
    // the visitor runs unlocked and may be slow, and the transactions dropped meanwhile are left
    // out. The entry passed is reused from one call to the next.
    void Visit(std::uint64_t from, std::uint64_t end,
               const std::function<bool(const TrafficEntry&)>& visit) const;

private:
    // One transaction; its request and reply lie back to back in m_bytes from bytesAt on.
    struct Stored {
        std::uint64_t bytesAt;
        std::int64_t writtenMicros; // steady clock
        std::int64_t wallMicros;    // system clock, since the epoch
        std::int32_t roundTripMicros;
        std::uint32_t replyLength;
        std::uint32_t baudRate;
        std::uint16_t requestLength;
        std::uint16_t waitMillis;
        std::int16_t portError;
        std::uint16_t portNumber;
        std::uint8_t line; // parity, stop bits, purged, request sent
        std::int8_t status;
    };
    static_assert(sizeof(Stored) <= 48);

    void Add(std::optional<std::uint64_t> sequence, const TransactionRecord& record);
    void DropOldest();                                          // called with the lock held
    void ClearHeld();                                           // the same
    void Restore(std::size_t index, TrafficEntry& entry) const; // the same

    mutable std::mutex m_mutex;
    std::size_t m_capacity;
    std::deque<Stored> m_stored;
    std::deque<std::uint8_t> m_bytes;
    std::uint64_t m_firstByte = 0;   // the absolute position of m_bytes.front()
    std::uint64_t m_firstNumber = 1; // the number of m_stored.front()
    // The write time of the last transaction dropped, for the gap of the oldest one held.
    std::optional<std::int64_t> m_droppedWrittenMicros;
};

} // namespace koravin
