/*
 * Cuts an incoming byte stream into requests, ending each one on a length known from its header,
 * on kMaxFrame, or on a frame silence after its last byte.
 */
#include "request_framer.h"

#include <utility>

namespace koravin::sim {

std::optional<std::size_t> RequestFramer::ExpectedLength() const {
    const ByteFrame& b = pending_.bytes;
    if (b.size() < 2)
        return std::nullopt;
    switch (b[1]) {
    case 3:
        return 8;
    case 43:
        return 7;
    case 16:
        if (b.size() < 7)
            return std::nullopt;
        // Example: function 16 with byte count 4 at b[6] expects 9 + 4 = 13 bytes.
        return 9 + std::size_t{b[6]};
    default:
        return std::nullopt;
    }
}

std::vector<FramedRequest> RequestFramer::Feed(const std::uint8_t* data, std::size_t size,
                                               SimTime t, std::uint32_t baudRate) {
    std::vector<FramedRequest> requests;
    // Flushing first ensures bytes arriving after a silence start a new request instead of
    // extending the old one.
    if (auto ended = Flush(t, baudRate))
        requests.push_back(std::move(*ended));
    for (std::size_t i = 0; i < size; ++i) {
        if (pending_.bytes.empty())
            pending_.firstByte = t;
        pending_.bytes.push_back(data[i]);
        pending_.lastByte = t;
        const auto expected = ExpectedLength();
        // Several requests can complete within one call when a buffer holds more than one.
        if ((expected && pending_.bytes.size() >= *expected) || pending_.bytes.size() >= kMaxFrame)
            requests.push_back(std::exchange(pending_, {}));
    }
    return requests;
}

std::optional<FramedRequest> RequestFramer::Flush(SimTime t, std::uint32_t baudRate) {
    const auto deadline = SilenceDeadline(baudRate);
    if (!deadline || t < *deadline)
        return std::nullopt;
    return std::exchange(pending_, {});
}

std::optional<SimTime> RequestFramer::SilenceDeadline(std::uint32_t baudRate) const {
    if (pending_.bytes.empty())
        return std::nullopt;
    return pending_.lastByte + FrameSilence(baudRate);
}

} // namespace koravin::sim
