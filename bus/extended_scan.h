#pragma once

#include "operation.h"
#include "pending_answer.h"
#include "scan_matrix.h"

#include "link/device_entry.h"
#include "link/serial_port.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace koravin {

// The extended scan: for every ticked combination of baud rate, parity and stop bits of the
// matrix it opens the port with those settings, probes each address of the row's range once and
// reports every device that answers. A failing port is reported, and the scan waits until the
// technician has seen it (or a stop is requested) before it goes on: a failed opening ends the
// scan, a failure within a range leaves the rest of that range. A stop request finishes the
// address at hand, leaves the rest of the range, opens and closes the port for the row's
// remaining combinations without polling, skips the later rows, and shows no more failures.
//
// The port stays open from pass to pass: a server on the network keeps one connection and sets
// each pass's line on it. A line setting the server refuses (a parity it cannot run) is reported
// once, and every pass that needs that setting is skipped; the scan goes on with the others.
// Behind a Modbus TCP gateway, whose line the scan cannot set, only the first pass is run.
class ExtendedScan final : public Operation {
public:
    struct Callbacks {
        std::function<void(const DeviceEntry&)> found;
        std::function<void(int row)> addressDone; // polled or skipped
        // The scan waits for the answer (any answer) before it goes on.
        std::function<void(const SerialError&, std::shared_ptr<PendingAnswer<bool>>)> failure;
        // The scan has ended and the port is closed; the number of devices it found.
        std::function<void(int found)> finished;
    };

    // listed: the device list as the scan starts; the devices the scan finds are added to its
    // copy, so that the two-stop pass of a baud rate and parity skips a device that answered with
    // one stop bit.
    ExtendedScan(const ScanMatrix& matrix, std::vector<DeviceEntry> listed, Callbacks callbacks);

protected:
    void Run(BusContext& bus) override;
    void Dropped() noexcept override;

private:
    enum class Opened : std::uint8_t { Yes, Refused, Failed };
    Opened ReopenPort(BusContext& bus, int baudRate, std::uint8_t combination);
    bool NeedsRefusedSetting(int baudRate, std::uint8_t combination) const;
    void SkipRange(int row);
    void ScanRange(BusContext& bus, int row, std::uint8_t combination);
    bool ListedWithOneStop(int address, int baudRate, int parity) const;
    void Report(BusContext& bus, const SerialError& failure);

    const ScanMatrix m_matrix;
    std::vector<DeviceEntry> m_listed;
    Callbacks m_callbacks;
    int m_found = 0;
    bool m_portVanished = false; // the last range ended because the port went away
    struct Refusal {
        PortSetting setting;
        int value; // the baud rate, ParityCode or StopBitsCode the server did not take
    };
    std::vector<Refusal> m_refused;
};

} // namespace koravin
