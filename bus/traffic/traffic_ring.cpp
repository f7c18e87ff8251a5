/*
 * Keeps the most recent transactions in memory in compact form. Each record is packed into a
 * fixed-size Stored entry, and its request and reply bytes are appended to one shared byte deque;
 * both are trimmed from the front at capacity. A sequence number is m_firstNumber plus the index,
 * and a byte position is m_firstByte plus the offset, so dropping from the front never rewrites
 * the entries left. Get and Visit rebuild full entries under the mutex and decode them outside it.
 */
#include "traffic_ring.h"

#include <algorithm>
#include <limits>

namespace koravin {

namespace {

using Micros = std::chrono::microseconds;

// Clamps to the narrow type's range before casting: a round trip of 3,000 s is 3,000,000,000 µs,
// stored as the int32 maximum 2,147,483,647.
template <typename Narrow, typename Wide> Narrow Saturated(Wide value) {
    return static_cast<Narrow>(std::clamp<Wide>(value, std::numeric_limits<Narrow>::min(),
                                                std::numeric_limits<Narrow>::max()));
}

// The line byte: parity code in bits 0-2, stop-bit code in 3-4, purged 5, request sent 6.
std::uint8_t PackLine(const TransactionRecord& record) {
    // Parity keeps three bits and stop bits two; higher bits are dropped, and Restore reads the
    // same positions back.
    return static_cast<std::uint8_t>((record.parity & 7) | (record.stopBits & 3) << 3 |
                                     (record.purged ? 1 << 5 : 0) |
                                     (record.requestSent ? 1 << 6 : 0));
}

// How many transactions Visit copies out under one lock.
constexpr std::size_t kVisitBatch = 256;

} // namespace

TrafficRing::TrafficRing(std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 1)) {}

void TrafficRing::Take(const TransactionRecord& record) {
    Add(std::nullopt, record);
}

void TrafficRing::Take(std::uint64_t sequence, const TransactionRecord& record) {
    Add(sequence, record);
}

void TrafficRing::Add(std::optional<std::uint64_t> sequence, const TransactionRecord& record) {
    const auto micros = [](auto timePoint) {
        return std::chrono::duration_cast<Micros>(timePoint.time_since_epoch()).count();
    };
    // A frame longer than the length fields is cut; no port delivers one.
    const std::size_t requestLength =
        std::min<std::size_t>(record.request.size(), std::numeric_limits<std::uint16_t>::max());
    const std::size_t replyLength =
        std::min<std::size_t>(record.reply.size(), std::numeric_limits<std::uint32_t>::max());
    // bytesAt is set once the lock is held, from m_firstByte and the current byte count.
    const Stored stored{
        0,
        micros(record.written),
        micros(record.wallTime),
        Saturated<std::int32_t>(
            std::chrono::duration_cast<Micros>(record.read - record.written).count()),
        static_cast<std::uint32_t>(replyLength),
        record.baudRate,
        static_cast<std::uint16_t>(requestLength),
        Saturated<std::uint16_t>(record.wait.count()),
        Saturated<std::int16_t>(record.portError),
        Saturated<std::uint16_t>(record.portNumber),
        PackLine(record),
        static_cast<std::int8_t>(record.status),
    };

    const std::lock_guard lock(m_mutex);
    // The numbers held follow each other: one that does not follow the last (a ring attached to
    // a tap late, or one that missed some) starts the ring afresh from it.
    if (sequence && *sequence != m_firstNumber + m_stored.size()) {
        // With entries held, the last one is not the new entry's predecessor, so no gap is given.
        // With an empty ring, a time kept from an earlier drop or clear stays.
        if (!m_stored.empty())
            m_droppedWrittenMicros.reset();
        ClearHeld();
        m_firstNumber = *sequence;
    }
    // The oldest goes first, so the ring never holds more than m_capacity entries.
    if (m_stored.size() >= m_capacity)
        DropOldest();
    m_stored.push_back(stored);
    // The position is absolute: it stays valid as older bytes are dropped from the front.
    m_stored.back().bytesAt = m_firstByte + m_bytes.size();
    const auto request = record.request.begin();
    m_bytes.insert(m_bytes.end(), request, request + static_cast<std::ptrdiff_t>(requestLength));
    const auto reply = record.reply.begin();
    m_bytes.insert(m_bytes.end(), reply, reply + static_cast<std::ptrdiff_t>(replyLength));
}

void TrafficRing::DropOldest() {
    const Stored& oldest = m_stored.front();
    const std::size_t bytes = std::size_t{oldest.requestLength} + oldest.replyLength;
    // The dropped entry's written time stays for the gap of the new oldest entry.
    m_droppedWrittenMicros = oldest.writtenMicros;
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(bytes));
    m_firstByte += bytes;
    m_stored.pop_front();
    ++m_firstNumber;
}

void TrafficRing::SetCapacity(std::size_t capacity) {
    const std::lock_guard lock(m_mutex);
    m_capacity = std::max<std::size_t>(capacity, 1);
    while (m_stored.size() > m_capacity)
        DropOldest();
    // These ask the deques to give memory back after the capacity was lowered, a request the
    // library may ignore.
    m_stored.shrink_to_fit();
    m_bytes.shrink_to_fit();
}

std::size_t TrafficRing::Capacity() const {
    const std::lock_guard lock(m_mutex);
    return m_capacity;
}

void TrafficRing::Clear() {
    const std::lock_guard lock(m_mutex);
    // Keeping the last written time gives the first entry after a clear its gap.
    if (!m_stored.empty())
        m_droppedWrittenMicros = m_stored.back().writtenMicros;
    ClearHeld();
}

void TrafficRing::ClearHeld() {
    // Numbers and byte positions move past what is cleared, so Held becomes empty at the old end,
    // and the next expected number follows on.
    m_firstNumber += m_stored.size();
    m_firstByte += m_bytes.size();
    // Swapped out, so that the memory goes back too.
    std::deque<Stored>().swap(m_stored);
    std::deque<std::uint8_t>().swap(m_bytes);
}

TrafficRing::Numbers TrafficRing::Held() const {
    const std::lock_guard lock(m_mutex);
    // The range is half-open, first up to but not including end; equal ends mean nothing is held.
    return {m_firstNumber, m_firstNumber + m_stored.size()};
}

void TrafficRing::Restore(std::size_t index, TrafficEntry& entry) const {
    const Stored& stored = m_stored[index];
    TransactionRecord& record = entry.record;
    record.portNumber = stored.portNumber;
    record.baudRate = stored.baudRate;
    // Reads back the bit positions PackLine set.
    record.parity = stored.line & 7;
    record.stopBits = stored.line >> 3 & 3;
    record.purged = (stored.line & 1 << 5) != 0;
    record.requestSent = (stored.line & 1 << 6) != 0;
    record.status = static_cast<ResponseStatus>(stored.status);
    record.portError = stored.portError;
    record.wait = std::chrono::milliseconds(stored.waitMillis);
    record.written = std::chrono::steady_clock::time_point(Micros(stored.writtenMicros));
    // The read time is not stored: it is the written time plus the round trip, so a clamped round
    // trip comes back clamped.
    record.read = record.written + Micros(stored.roundTripMicros);
    record.wallTime = std::chrono::system_clock::time_point(Micros(stored.wallMicros));
    // Subtracting m_firstByte turns the absolute position into an index into the byte deque:
    // bytesAt 1,000 with 600 bytes dropped so far gives index 400.
    const auto from = m_bytes.begin() + static_cast<std::ptrdiff_t>(stored.bytesAt - m_firstByte);
    const auto middle = from + stored.requestLength;
    record.request.assign(from, middle);
    record.reply.assign(middle, middle + static_cast<std::ptrdiff_t>(stored.replyLength));

    entry.sequence = m_firstNumber + index;
    // The first held entry takes its predecessor's time from m_droppedWrittenMicros, which is
    // empty after the numbering started afresh.
    const std::optional<std::int64_t> previous =
        index > 0 ? std::optional(m_stored[index - 1].writtenMicros) : m_droppedWrittenMicros;
    entry.previousWritten =
        previous ? std::optional(std::chrono::steady_clock::time_point(Micros(*previous)))
                 : std::nullopt;
}

std::optional<TrafficEntry> TrafficRing::Get(std::uint64_t sequence) const {
    TrafficEntry entry;
    {
        const std::lock_guard lock(m_mutex);
        // Numbers outside the held range give nothing; the first test comes first, so the
        // subtraction cannot wrap.
        if (sequence < m_firstNumber || sequence - m_firstNumber >= m_stored.size())
            return std::nullopt;
        Restore(static_cast<std::size_t>(sequence - m_firstNumber), entry);
    }
    // Decoding runs after the lock is released, so Add is not held up by it.
    entry.summary =
        DecodeTransaction(entry.record.request, entry.record.reply, entry.record.portError);
    return entry;
}

void TrafficRing::Visit(std::uint64_t from, std::uint64_t end,
                        const std::function<bool(const TrafficEntry&)>& visit) const {
    // The batch is reused across rounds, so the entries' byte vectors keep their capacity when
    // assigned again.
    std::vector<TrafficEntry> batch(kVisitBatch);
    std::uint64_t next = from;
    while (next < end) {
        std::size_t copied = 0;
        {
            const std::lock_guard lock(m_mutex);
            // Entries dropped between rounds are skipped: next moves up to the oldest one still
            // held.
            next = std::max(next, m_firstNumber);
            const std::uint64_t held = m_firstNumber + m_stored.size();
            for (; next < std::min(end, held) && copied < kVisitBatch; ++next, ++copied)
                Restore(static_cast<std::size_t>(next - m_firstNumber), batch[copied]);
            // Nothing left in range, because end was reached or the ring holds nothing from next
            // on, ends the visit.
            if (copied == 0)
                return;
        }
        for (std::size_t k = 0; k < copied; ++k) {
            TrafficEntry& entry = batch[k];
            entry.summary =
                DecodeTransaction(entry.record.request, entry.record.reply, entry.record.portError);
            // A false from visit stops the walk. The callback runs without the lock, so it may
            // call back into the ring.
            if (!visit(entry))
                return;
        }
    }
}

} // namespace koravin
