/*
 * Picks round axis steps. Values get steps of 1, 2 or 5 times a power of ten, never below the
 * resolution, with the axis ends on whole ticks. Times get a step from a fixed list, with ticks on
 * whole steps of local time.
 */
#include "trend_scale.h"

#include <algorithm>
#include <cmath>

namespace koravin {

std::vector<double> ValueScale::Ticks() const {
    std::vector<double> ticks;
    // Rounding the tick count absorbs floating error in (high − low) / step.
    const auto count = static_cast<int>(std::lround((high - low) / step));
    for (int i = 0; i <= count; ++i)
        ticks.push_back(low + i * step);
    return ticks;
}

ValueScale NiceValueScale(double low, double high, int maxTicks, double resolution) {
    if (high < low)
        std::swap(low, high);
    // For example, 5 to 5 with resolution 1 becomes 4 to 6.
    if (high - low < resolution) {
        // A flat curve gets a little room above and below.
        low -= resolution;
        high += resolution;
    }
    const double rough = std::max((high - low) / std::max(1, maxTicks - 1), resolution);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10 * power;
    for (const double factor : {1.0, 2.0, 5.0})
        if (factor * power >= rough) {
            step = factor * power;
            break;
        }
    step = std::max(step, resolution);
    ValueScale scale;
    scale.step = step;
    // The 1e-9 nudges keep exact multiples on their tick: 0.3 / 0.1 is 2.9999999999999996 in
    // doubles and would otherwise floor to 0.2.
    scale.low = std::floor(low / step + 1e-9) * step;
    scale.high = std::ceil(high / step - 1e-9) * step;
    // A step of 20 needs 0 decimals; a step of 0.05 needs 2.
    scale.decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    return scale;
}

TimeTicks NiceTimeTicks(double begin, double end, double minStep, std::int64_t offsetMs) {
    constexpr std::int64_t kSecond = 1000;
    constexpr std::int64_t kMinute = 60 * kSecond;
    constexpr std::int64_t kHour = 60 * kMinute;
    constexpr std::int64_t kDay = 24 * kHour;
    constexpr std::int64_t kSteps[] = {
        10,          20,           50,           100,          200,          500,       kSecond,
        2 * kSecond, 5 * kSecond,  10 * kSecond, 15 * kSecond, 30 * kSecond, kMinute,   2 * kMinute,
        5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute, kHour,        2 * kHour, 3 * kHour,
        6 * kHour,   12 * kHour,   kDay,         2 * kDay,     7 * kDay,     14 * kDay, 30 * kDay,
    };
    TimeTicks result;
    result.step = kSteps[std::size(kSteps) - 1];
    for (const std::int64_t step : kSteps)
        if (static_cast<double>(step) >= minStep) {
            result.step = step;
            break;
        }
    const std::int64_t step = result.step;
    // The first whole step of local time at or after begin.
    const auto localBegin = static_cast<std::int64_t>(std::ceil(begin)) + offsetMs;
    // Division truncates toward zero, so negative times already land at or after localBegin, and
    // only positive ones can need the extra step.
    std::int64_t tick = localBegin / step * step;
    if (tick < localBegin)
        tick += step;
    // With hourly steps at UTC+2, a begin of 00:30 UTC is 02:30 local, so the first tick is 03:00
    // local, stored as 01:00 UTC.
    for (tick -= offsetMs; static_cast<double>(tick) < end; tick += step)
        result.ticks.push_back(tick);
    return result;
}

} // namespace koravin
