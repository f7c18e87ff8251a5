#pragma once

#include "device/history/register_row.h"

#include <array>
#include <cstdint>
#include <optional>

namespace koravin {

constexpr int kBufferOverflowRegister = 24; // 1 when samples were lost since the last read
constexpr int kRingIndexRegister = 25;      // the entry that holds the newest sample
constexpr int kLastReadIndexRegister = 26;  // the ring index at the device's previous read

// The device's last 50 current samples as one reading holds them.
struct RingBufferCurve {
    std::array<std::uint16_t, kRingBufferEntries> samples{}; // oldest first
    // How many of the newest samples the device took since it was last read; 0 when the reading
    // does not tell (no last read index).
    int newSinceLastRead = 0;
};

// A good reading with every ring buffer entry and an index 0..49.
bool HoldsRingBuffer(const RegisterRow& row);

// The ring buffer in time order: the entry after the index is the oldest, the index the newest.
std::optional<RingBufferCurve> RingBufferOf(const RegisterRow& row);

} // namespace koravin
