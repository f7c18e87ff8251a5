#include "extended_scan.h"

#include "bus_engine.h"
#include "probe_scan.h"

#include "link/line_settings.h"

#include <algorithm>

namespace koravin {

ExtendedScan::ExtendedScan(const ScanMatrix& matrix, std::vector<DeviceEntry> listed,
                           Callbacks callbacks)
    : m_matrix(matrix), m_listed(std::move(listed)), m_callbacks(std::move(callbacks)) {}

void ExtendedScan::Run(BusContext& bus) {
    bool openFailed = false;
    for (int row = 0; row < kScanRowCount && !openFailed; ++row) {
        const ScanRow& settings = m_matrix.rows[static_cast<std::size_t>(row)];
        if (!(settings.mask & RowMask::BaudRate) || bus.StopRequested())
            continue;
        for (const std::uint8_t combination : Combinations(settings.mask)) {
            if (!ReopenPort(bus, kScanBaudRates[static_cast<std::size_t>(row)], combination)) {
                openFailed = true;
                break;
            }
            ScanRange(bus, row, combination);
            bus.Port().Close();
        }
    }
    bus.Port().Close();
    if (m_callbacks.finished)
        m_callbacks.finished(m_found);
}

void ExtendedScan::Dropped() noexcept {
    if (m_callbacks.finished)
        m_callbacks.finished(m_found);
}

bool ExtendedScan::ReopenPort(BusContext& bus, int baudRate, std::uint8_t combination) {
    try {
        bus.Reopen(
            {0, m_matrix.portNumber, baudRate, ParityOf(combination), StopBitsOf(combination)});
        m_portVanished = false;
        return true;
    } catch (const SerialError& failure) {
        bus.Port().Close();
        // A port that vanished within the range was told then; its failing to open again
        // because it is still gone is the same news. Any other failure is news of its own.
        if (!(m_portVanished && failure.PortVanished()))
            Report(bus, failure);
        return false;
    }
}

void ExtendedScan::ScanRange(BusContext& bus, int row, std::uint8_t combination) {
    const ScanRow& settings = m_matrix.rows[static_cast<std::size_t>(row)];
    const ScanParameters scan{m_matrix.portNumber,   kScanBaudRates[static_cast<std::size_t>(row)],
                              ParityOf(combination), StopBitsOf(combination),
                              settings.firstAddress, settings.lastAddress};
    try {
        ProbeAddresses(bus, scan,
                       {[&](int address) {
                            return scan.stopBits == StopBitsCode::Two &&
                                   ListedWithOneStop(address, scan.baudRate, scan.parity);
                        },
                        [&](const DeviceEntry& device) {
                            ++m_found;
                            m_listed.push_back(device);
                            if (m_callbacks.found)
                                m_callbacks.found(device);
                        },
                        [&](int) {
                            if (m_callbacks.addressDone)
                                m_callbacks.addressDone(row);
                        }});
    } catch (const SerialError& failure) {
        bus.Port().Close();
        m_portVanished = failure.PortVanished();
        Report(bus, failure);
    }
}

bool ExtendedScan::ListedWithOneStop(int address, int baudRate, int parity) const {
    return std::ranges::any_of(m_listed, [&](const DeviceEntry& device) {
        return device.slaveAddress == address && device.portNumber == m_matrix.portNumber &&
               device.baudRate == baudRate && device.parity == parity &&
               device.stopBits == StopBitsCode::One;
    });
}

void ExtendedScan::Report(BusContext& bus, const SerialError& failure) {
    // After a stop request the scan only winds down: no more failures to read.
    if (bus.StopRequested() || !m_callbacks.failure)
        return;
    const auto answer = std::make_shared<PendingAnswer<bool>>();
    m_callbacks.failure(failure, answer);
    answer->Wait(bus.StopToken());
}

} // namespace koravin
