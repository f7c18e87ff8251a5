/*
 * Holds the devices of one simulated line and hands every request to all of them. Transmit logs
 * the request, works out when it ends on the wire, lets each device decide whether to answer, and
 * returns the answers ordered by start time.
 */
#include "bus.h"

#include <algorithm>

namespace koravin::sim {

Bus::Bus(Clock clock) : clock_(std::move(clock)) {}

Device& Bus::AddDevice(int address, LineSettings line, int conversionFactor,
                       DeviceOptions options) {
    devices_.push_back(std::make_unique<Device>(address, line, conversionFactor, options, clock_));
    return *devices_.back();
}

Device* Bus::FindDevice(int address) {
    for (const auto& device : devices_) {
        if (device->Address() == address)
            return device.get();
    }
    return nullptr;
}

std::vector<Transmission> Bus::Transmit(const ByteFrame& request, const LineSettings& line,
                                        SimTime start, LineMatch match) {
    requestLog_.push_back(request);
    const SimTime characterTime = CharacterTime(line.baudRate);
    // Devices see the request only once its last byte has left, one character time per byte; an
    // 8-byte read ends 8 character times after start.
    const SimTime requestEnd = start + characterTime * static_cast<std::int64_t>(request.size());
    std::vector<Transmission> replies;
    for (const auto& device : devices_) {
        if (auto reply = device->Receive(request, line, requestEnd, match))
            replies.push_back(Transmission{reply->start, characterTime, std::move(reply->bytes)});
    }
    // Stable, so replies starting at the same moment keep the order the devices were added in.
    std::stable_sort(
        replies.begin(), replies.end(),
        [](const Transmission& a, const Transmission& b) { return a.start < b.start; });
    return replies;
}

} // namespace koravin::sim
