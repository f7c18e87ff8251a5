/*
 * Checks that a reading carries a whole ring buffer and unrolls it into time order. RingBufferOf
 * calls HoldsRingBuffer first, so the index and every entry it reads are present and in range.
 */
#include "trend_ring_buffer.h"

namespace koravin {

bool HoldsRingBuffer(const RegisterRow& row) {
    if (row.HasError() || !row.HasValue(kRingIndexRegister) ||
        row.Value(kRingIndexRegister) >= kRingBufferEntries)
        return false;
    for (int entry = 0; entry < kRingBufferEntries; ++entry)
        if (!row.HasValue(kRingBufferFirst + entry))
            return false;
    return true;
}

std::optional<RingBufferCurve> RingBufferOf(const RegisterRow& row) {
    if (!HoldsRingBuffer(row))
        return std::nullopt;
    RingBufferCurve curve;
    const int newest = row.Value(kRingIndexRegister);
    for (int age = 0; age < kRingBufferEntries; ++age) {
        // Unrolls from the entry after the newest: with index 10, age 0 reads entry 11, age 39
        // reads entry 0 and age 49 reads entry 10.
        const int entry = (newest + 1 + age) % kRingBufferEntries;
        curve.samples[static_cast<std::size_t>(age)] = row.Value(kRingBufferFirst + entry);
    }
    if (row.HasValue(kBufferOverflowRegister) && row.Value(kBufferOverflowRegister) != 0) {
        curve.newSinceLastRead = kRingBufferEntries; // more were taken than the ring holds
    } else if (row.HasValue(kLastReadIndexRegister) &&
               row.Value(kLastReadIndexRegister) < kRingBufferEntries) {
        // With last read index 45 and newest 10: (10 − 45 + 50) % 50 = 15 new samples.
        curve.newSinceLastRead =
            (newest - row.Value(kLastReadIndexRegister) + kRingBufferEntries) % kRingBufferEntries;
    }
    return curve;
}

} // namespace koravin
