/*
 * Times characters and frame gaps, and keeps the master's receive queue: Add lays each
 * transmission's bytes on consecutive character slots and merges any byte that shares wire time
 * with a queued one into one garbled byte. The reading methods work from the front of the queue,
 * which is ordered by end time, against the caller's current time.
 */
#include "wire.h"

#include <algorithm>

namespace koravin::sim {

namespace {
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

// Two drivers on the line at once: the receiver sees neither byte.
std::uint8_t Garble(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>((a & b) ^ 0xA5);
}
} // namespace

SimTime CharacterTime(std::uint32_t baudRate) {
    const std::int64_t bits = kBitsPerCharacter * kNanosecondsPerSecond;
    // At 9600 baud, 11e9 / 9600 is 1145833.3 ns, rounded up to 1145834 ns.
    return SimTime((bits + baudRate - 1) / baudRate);
}

SimTime FrameSilence(std::uint32_t baudRate) {
    if (baudRate > 19200)
        return std::chrono::microseconds(1750);
    // At 9600 baud this is 1145834 * 7 / 2 = 4010419 ns; 19200 baud itself still uses the formula.
    return CharacterTime(baudRate) * 7 / 2;
}

void ReceiveLine::Add(const Transmission& transmission) {
    SimTime begin = transmission.start;
    for (std::uint8_t value : transmission.bytes) {
        const SimTime end = begin + transmission.characterTime;
        // The first byte on the line that ends after this one begins.
        auto it = std::upper_bound(bytes_.begin(), bytes_.end(), begin,
                                   [](SimTime t, const WireByte& b) { return t < b.end; });
        // Queued bytes never overlap, so their ends rise in order and the search by end time
        // holds. The garbled case keeps the queued byte's times and queues nothing new, so it adds
        // no overlap.
        if (it == bytes_.end() || it->begin >= end) {
            bytes_.insert(it, WireByte{begin, end, value});
        } else {
            // Overlaps one byte, possibly two: both senders' bytes are lost in one garbled byte.
            it->value = Garble(it->value, value);
            auto next = std::next(it);
            if (next != bytes_.end() && next->begin < end)
                next->value = Garble(next->value, value);
        }
        begin = end;
    }
}

std::size_t ReceiveLine::Arrived(SimTime now) const {
    std::size_t count = 0;
    for (const WireByte& b : bytes_) {
        // Later bytes end later, so none of them can have arrived.
        if (b.end > now)
            break;
        ++count;
    }
    return count;
}

std::optional<std::uint8_t> ReceiveLine::Take(SimTime now) {
    if (bytes_.empty() || bytes_.front().end > now)
        return std::nullopt;
    const std::uint8_t value = bytes_.front().value;
    bytes_.pop_front();
    return value;
}

void ReceiveLine::DiscardArrived(SimTime now) {
    while (!bytes_.empty() && bytes_.front().end <= now)
        bytes_.pop_front();
}

std::optional<SimTime> ReceiveLine::NextArrival() const {
    if (bytes_.empty())
        return std::nullopt;
    return bytes_.front().end;
}

} // namespace koravin::sim
