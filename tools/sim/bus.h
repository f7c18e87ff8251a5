#pragma once

#include "device.h"
#include "wire.h"

#include <memory>
#include <vector>

namespace koravin::sim {

// One RS-485 line with its devices. Every device hears every request; only a device whose line
// settings equal the master's answers. Replies that overlap on the wire garble each other.
class Bus {
public:
    using Clock = Device::Clock;

    // The clock gives the bus's time: virtual in tests, real in the program.
    explicit Bus(Clock clock);

    Device& AddDevice(int address, LineSettings line, int conversionFactor = 1,
                      DeviceOptions options = {});
    // The first device that has this address now; none if no device has it.
    Device* FindDevice(int address);
    const std::vector<std::unique_ptr<Device>>& Devices() const { return devices_; }

    // Every request put on the line, in order, whatever the line settings.
    const std::vector<ByteFrame>& RequestLog() const { return requestLog_; }

    // The master puts `request` on the line from `start` on with its port's settings. Returns
    // what the devices send back, in the order their replies start.
    std::vector<Transmission> Transmit(const ByteFrame& request, const LineSettings& line,
                                       SimTime start, LineMatch match = LineMatch::Exact);

    SimTime Time() const { return clock_(); }

private:
    Clock clock_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<ByteFrame> requestLog_;
};

} // namespace koravin::sim
