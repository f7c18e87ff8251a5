/*
 * Keeps a port's round trip current from samples as a smoothed mean and mean deviation, which
 * AddedWait turns into extra wait.
 */
#include "round_trip.h"

namespace koravin {

void RoundTrip::Add(Duration sample) {
    if (sample < Duration::zero())
        return;
    if (!m_smoothed) {
        m_smoothed = sample;
        // The first sample seeds the deviation at half itself: 40 ms gives 20 ms, so AddedWait
        // gives 40 + 4 × 20 = 120 ms.
        m_deviation = sample / 2;
        return;
    }
    const Duration difference = sample > *m_smoothed ? sample - *m_smoothed : *m_smoothed - sample;
    m_deviation = (3 * m_deviation + difference) / 4;
    m_smoothed = (7 * *m_smoothed + sample) / 8;
}

std::chrono::milliseconds RoundTrip::AddedWait() const {
    if (!m_smoothed)
        return {};
    return std::chrono::ceil<std::chrono::milliseconds>(*m_smoothed + 4 * m_deviation);
}

} // namespace koravin
