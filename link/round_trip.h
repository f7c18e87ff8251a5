#pragma once

#include <chrono>
#include <optional>

namespace koravin {

// The round trip of a port on the network, kept current from its samples the way TCP keeps its
// own (RFC 6298): a smoothed mean and a smoothed mean deviation. A fixed wait after a request,
// which assumes a local line, gets the round trip and a margin of four deviations for its spread
// added, so that a reply that takes as long as most do still comes within the wait.
class RoundTrip {
public:
    using Duration = std::chrono::microseconds;

    void Add(Duration sample);

    // None until the first sample.
    std::optional<Duration> Smoothed() const { return m_smoothed; }
    Duration Deviation() const { return m_deviation; }
    // What a fixed wait gets added: the smoothed round trip and four deviations, rounded up to
    // whole milliseconds; nothing before the first sample.
    std::chrono::milliseconds AddedWait() const;

private:
    std::optional<Duration> m_smoothed;
    Duration m_deviation{0};
};

} // namespace koravin
