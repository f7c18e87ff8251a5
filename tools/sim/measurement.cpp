#include "measurement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace koravin::sim {

namespace {

std::uint64_t Mix(std::uint64_t x) {
    // splitmix64: cheap, well spread noise from a counter.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

int Noise(std::uint32_t seed, std::int64_t n, int halfWidth) {
    const std::uint64_t h = Mix((std::uint64_t{seed} << 40) ^ static_cast<std::uint64_t>(n));
    return static_cast<int>(h % static_cast<std::uint64_t>(2 * halfWidth + 1)) - halfWidth;
}

std::uint16_t Clamp16(double value) {
    return static_cast<std::uint16_t>(std::clamp(std::lround(value), 0l, 65535l));
}

// Sample k: a secondary current of 0.8 to 2 A that drifts slowly (30 s), ripples (0.9 s) and
// carries a little noise, times the conversion factor.
std::uint16_t CurrentSample(std::uint32_t seed, int factor, std::int64_t k) {
    constexpr double twoPi = 2 * std::numbers::pi;
    const double base = 800.0 + static_cast<double>(Mix(seed) % 1200);
    const double drift = 0.10 * std::sin(twoPi * static_cast<double>(k) / 1500.0 + seed);
    const double ripple = 0.03 * std::sin(twoPi * static_cast<double>(k) / 45.0);
    const double secondary = base * (1.0 + drift + ripple) + Noise(seed, k, 10);
    return Clamp16(secondary * std::max(factor, 1));
}

} // namespace

MeasuredValues Measure(std::uint32_t seed, int conversionFactor, SimTime sinceStart) {
    MeasuredValues v;
    if (sinceStart < SimTime::zero())
        return v;
    const std::int64_t newest = sinceStart / kSamplePeriod;
    v.samplesTaken = newest + 1;
    v.periodCounter = static_cast<std::uint16_t>(v.samplesTaken & 0xFFFF);
    v.ringIndex = static_cast<std::uint16_t>(newest % kRingEntries);
    // The ring holds the newest 50 samples; the averages are taken over the samples there are.
    std::int64_t sum200ms = 0;
    std::int64_t sum1s = 0;
    const std::int64_t oldest = std::max<std::int64_t>(0, newest - kRingEntries + 1);
    for (std::int64_t k = oldest; k <= newest; ++k) {
        const std::uint16_t sample = CurrentSample(seed, conversionFactor, k);
        v.ring[static_cast<std::size_t>(k % kRingEntries)] = sample;
        sum1s += sample;
        if (k > newest - 10)
            sum200ms += sample;
    }
    v.current = v.ring[v.ringIndex];
    v.average200ms = static_cast<std::uint16_t>(sum200ms / std::min<std::int64_t>(10, newest + 1));
    v.average1s = static_cast<std::uint16_t>(sum1s / (newest - oldest + 1));

    // Mains frequency: 49.93 to 50.07 Hz, wandering over 17 s with a little jitter per second.
    const double seconds = std::chrono::duration<double>(sinceStart).count();
    const double wander = 6.0 * std::sin(2 * std::numbers::pi * seconds / 17.0 + seed);
    const std::int64_t second =
        std::chrono::duration_cast<std::chrono::seconds>(sinceStart).count();
    v.frequency = Clamp16(5000.0 + wander + Noise(seed, second, 1));
    return v;
}

} // namespace koravin::sim
