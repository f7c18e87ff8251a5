#include "master_line.h"

#include <algorithm>

namespace koravin::sim {

void MasterLine::Heard(const std::uint8_t* bytes, std::size_t size, SimTime now,
                       const LineSettings& line) {
    for (const FramedRequest& request : framer_.Feed(bytes, size, now, line.baudRate))
        Answer(request, line);
}

void MasterLine::Answer(const FramedRequest& request, const LineSettings& line) {
    // Neither a pty nor a socket has wire time: the request is taken to start when its first byte
    // came, unless its bytes came slower than the line would carry them.
    const SimTime characterTime = CharacterTime(line.baudRate);
    const SimTime wireTime = characterTime * static_cast<std::int64_t>(request.bytes.size());
    const SimTime start = std::max(request.firstByte, request.lastByte - wireTime);
    if (log_)
        log_(comNumber_, '<', request.bytes, start);
    for (const Transmission& reply : bus_.Transmit(request.bytes, line, start, match_)) {
        if (log_)
            log_(comNumber_, '>', reply.bytes, reply.start);
        line_.Add(reply);
    }
}

ByteFrame MasterLine::Serve(SimTime now, const LineSettings& line) {
    if (const auto request = framer_.Flush(now, line.baudRate))
        Answer(*request, line);
    ByteFrame arrived;
    while (const auto byte = line_.Take(now))
        arrived.push_back(*byte);
    return arrived;
}

std::optional<SimTime> MasterLine::NextDeadline(std::uint32_t baudRate) const {
    const auto silence = framer_.SilenceDeadline(baudRate);
    const auto arrival = line_.NextArrival();
    if (silence && arrival)
        return std::min(*silence, *arrival);
    return silence ? silence : arrival;
}

void MasterLine::Clear() {
    framer_.Clear();
    line_.Clear();
}

} // namespace koravin::sim
