#pragma once

#include "wire.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace koravin::sim {

// A request as it came over a byte stream, with the times its first and last byte were seen.
struct FramedRequest {
    ByteFrame bytes;
    SimTime firstByte{0};
    SimTime lastByte{0};
};

// Cuts a stream of bytes into RTU requests the way a slave does: a request ends when its length
// is known from its header (function 3: 8 bytes, 16: 9 plus the byte count, 43: 7), or else after
// the frame silence of 3.5 character times. A gap of that silence also ends a request that is
// still short, which then fails its CRC and goes unanswered.
class RequestFramer {
public:
    static constexpr std::size_t kMaxFrame = 256;

    // Bytes that came at time t over a line at this baud rate. Returns the requests they complete.
    std::vector<FramedRequest> Feed(const std::uint8_t* data, std::size_t size, SimTime t,
                                    std::uint32_t baudRate);
    // The request that the silence has ended by time t, if any.
    std::optional<FramedRequest> Flush(SimTime t, std::uint32_t baudRate);
    // When the silence will end the pending bytes; none if nothing is pending.
    std::optional<SimTime> SilenceDeadline(std::uint32_t baudRate) const;
    void Clear() { pending_ = {}; }

private:
    // The length the header announces; none while it cannot be known.
    std::optional<std::size_t> ExpectedLength() const;

    FramedRequest pending_;
};

} // namespace koravin::sim
