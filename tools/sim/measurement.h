#pragma once

#include "wire.h"

#include <array>
#include <cstdint>

namespace koravin::sim {

// The device's measurement: one current sample per mains period of 20 ms, taken from its start.
// Everything is a pure function of the time since start, so a given time always gives the same
// values.
constexpr SimTime kSamplePeriod = std::chrono::milliseconds(20);
constexpr int kRingEntries = 50;

struct MeasuredValues {
    std::uint16_t current = 0;                      // mA, the newest sample
    std::uint16_t average200ms = 0;                 // mean of the last 10 samples
    std::uint16_t average1s = 0;                    // mean of the last 50 samples
    std::uint16_t frequency = 0;                    // hundredths of a hertz
    std::uint16_t periodCounter = 0;                // mains periods since start, wrapping at 65536
    std::uint16_t ringIndex = 0;                    // the entry that holds the newest sample
    std::int64_t samplesTaken = 0;                  // 0 before the first sample
    std::array<std::uint16_t, kRingEntries> ring{}; // entries not yet written are 0
};

// `seed` makes devices differ; the conversion factor scales the secondary current to the
// primary current the device reports. Before start (negative time) everything is 0.
MeasuredValues Measure(std::uint32_t seed, int conversionFactor, SimTime sinceStart);

} // namespace koravin::sim
