#pragma once

#include "operation.h"

#include "link/device_entry.h"
#include "link/serial_port.h"

#include <chrono>
#include <functional>
#include <optional>

namespace koravin {

class BusContext;

// The time between writing a probe and reading its reply at a baud rate.
std::chrono::milliseconds ProbeWait(int baudRate);

// One set of line settings and the address range to probe.
struct ScanParameters {
    int portNumber = 0;
    int baudRate = 0;
    int parity = 0;   // ParityCode
    int stopBits = 0; // StopBitsCode
    int firstAddress = 1;
    int lastAddress = 248;
};

// The probe loop both scans share: for each address of the range, in ascending order, one read
// of registers 0 to 3, the fixed probe wait, and whatever has arrived read and classified; an
// address that answers validly is found. Skipped addresses send nothing. Stops before the next
// address once a stop is requested. The port must be open with the line's settings; its failures
// raise SerialError.
struct ProbeCallbacks {
    std::function<bool(int address)> skip;         // none: every address is probed
    std::function<void(const DeviceEntry&)> found; // the device at its line settings
    std::function<void(int address)> addressDone;  // polled or skipped
};
void ProbeAddresses(BusContext& bus, const ScanParameters& scan, const ProbeCallbacks& callbacks);

// The simple scan: the port opened with one set of line settings, the range probed, the port
// closed. A failing port ends it; the port is then closed.
class ProbeScan final : public Operation {
public:
    struct Result {
        int found = 0;
        std::optional<SerialError> failure; // the port failed (found counts those before)
        bool completed = false;             // false when it was dropped or stopped
    };
    struct Callbacks {
        std::function<void()> opened; // the port is open; the probes follow
        std::function<void(const DeviceEntry&)> found;
        std::function<void(int address)> addressDone;
        std::function<void(const Result&)> finished;
    };

    ProbeScan(const ScanParameters& scan, Callbacks callbacks);

protected:
    void Run(BusContext& bus) override;
    void Dropped() noexcept override;

private:
    ScanParameters m_scan;
    Callbacks m_callbacks;
};

} // namespace koravin
