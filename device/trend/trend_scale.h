#pragma once

#include <cstdint>
#include <vector>

namespace koravin {

// A value axis with round ticks: 1, 2 or 5 times a power of ten, never finer than the values'
// own resolution.
struct ValueScale {
    double low = 0; // the axis' ends, on ticks
    double high = 1;
    double step = 1;
    int decimals = 0; // what a tick's label needs
    std::vector<double> Ticks() const;
    bool operator==(const ValueScale&) const = default;
};

// The scale for values from low to high with about maxTicks ticks; resolution is the smallest
// difference the values can have (1 for a register, 0.01 for the frequency).
ValueScale NiceValueScale(double low, double high, int maxTicks, double resolution);

// Time ticks in milliseconds since the epoch: a step from a fixed list (10 ms up to 30 days)
// that leaves at least minStep between ticks, placed on whole steps of the local time
// (offsetMs: the local time's distance from UTC).
struct TimeTicks {
    std::int64_t step = 1000;
    std::vector<std::int64_t> ticks;
};
TimeTicks NiceTimeTicks(double begin, double end, double minStep, std::int64_t offsetMs);

} // namespace koravin
