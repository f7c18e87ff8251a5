/*
 * Probes a range of slave addresses with one set of line settings and reports each address that
 * answers. ProbeAddresses is the loop that both scans share. ProbeScan::Run reopens the port with
 * the scan's settings, runs that loop with a found callback that also counts the devices, then
 * closes the port and reports its Result through finished. Dropped reports a default Result
 * instead.
 */
#include "probe_scan.h"

#include "bus_engine.h"

#include "link/modbus_master.h"

namespace koravin {

namespace {
constexpr int kProbeFirstRegister = 0;
constexpr int kProbeRegisterCount = 4;
} // namespace

// Slower lines get a longer wait: 4800 baud gives 100 ms, 9600 gives 50 ms and 57600 gives 25 ms.
std::chrono::milliseconds ProbeWait(int baudRate) {
    using namespace std::chrono_literals;
    if (baudRate <= 4800)
        return 100ms;
    if (baudRate <= 19200)
        return 50ms;
    return 25ms;
}

void ProbeAddresses(BusContext& bus, const ScanParameters& scan, const ProbeCallbacks& callbacks) {
    const auto wait = ProbeWait(scan.baudRate);
    ByteFrame request;
    // The stop is checked before each address, so addresses after a stop are not probed. The
    // address at hand still finishes and still gets addressDone.
    for (int address = scan.firstAddress; address <= scan.lastAddress && !bus.StopRequested();
         ++address) {
        if (!callbacks.skip || !callbacks.skip(address)) {
            ModbusMaster::BuildRequest(request, address, FunctionCode::ReadHoldingRegisters,
                                       kProbeFirstRegister, kProbeRegisterCount, 0);
            // Only an Accepted reply counts as a find; a mismatch or silence simply moves on to
            // the next address.
            if (bus.Transact(request, false, wait).status == ResponseStatus::Accepted &&
                callbacks.found)
                callbacks.found(
                    {address, scan.portNumber, scan.baudRate, scan.parity, scan.stopBits});
        }
        if (callbacks.addressDone)
            callbacks.addressDone(address);
    }
}

ProbeScan::ProbeScan(const ScanParameters& scan, Callbacks callbacks)
    : m_scan(scan), m_callbacks(std::move(callbacks)) {}

void ProbeScan::Run(BusContext& bus) {
    Result result;
    try {
        // The entry carries slave address 0 because a scan opens the line without a device.
        bus.Reopen({0, m_scan.portNumber, m_scan.baudRate, m_scan.parity, m_scan.stopBits});
        if (m_callbacks.opened)
            m_callbacks.opened();
        ProbeAddresses(bus, m_scan,
                       {{},
                        [&](const DeviceEntry& device) {
                            ++result.found;
                            if (m_callbacks.found)
                                m_callbacks.found(device);
                        },
                        m_callbacks.addressDone});
        // Stays false on a stop, and also on a port failure, where found still counts the devices
        // seen before it.
        result.completed = !bus.StopRequested();
    } catch (const SerialError& failure) {
        result.failure = failure;
    }
    // Reached after success, stop or port failure alike, so each of these leaves the port closed.
    bus.Port().Close();
    if (m_callbacks.finished)
        m_callbacks.finished(result);
}

void ProbeScan::Dropped() noexcept {
    if (m_callbacks.finished)
        m_callbacks.finished({});
}

} // namespace koravin
