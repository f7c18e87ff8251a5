/*
 * Runs the whole extended scan as one operation. Run walks the matrix rows in order and, within
 * each row whose baud rate is ticked, the parity and stop-bit combinations of its mask. Each pass
 * reopens the port with that line and then either probes the row's address range through
 * ProbeAddresses or counts the range as skipped. m_refused collects settings the server refused,
 * so that later passes needing them are skipped. m_portVanished links a failure inside a range to
 * the failed opening that follows, so the same loss is reported only once. m_listed grows with
 * found devices for the two-stop check.
 */
#include "extended_scan.h"

#include "bus_engine.h"
#include "probe_scan.h"

#include "link/line_settings.h"
#include "link/port_map.h"

#include <algorithm>

namespace koravin {

ExtendedScan::ExtendedScan(const ScanMatrix& matrix, std::vector<DeviceEntry> listed,
                           Callbacks callbacks)
    : m_matrix(matrix), m_listed(std::move(listed)), m_callbacks(std::move(callbacks)) {}

namespace {

// Behind a Modbus TCP gateway the line is the gateway's, whatever the scan sets.
bool BehindGateway(int portNumber) {
    // Only a target that is a PortName of kind ModbusTcp counts; a port with no target, or another
    // kind, does not.
    const auto target = TargetOfCom(portNumber);
    return target && std::holds_alternative<PortName>(*target) &&
           std::get<PortName>(*target).kind == PortKind::ModbusTcp;
}

} // namespace

void ExtendedScan::Run(BusContext& bus) {
    bool openFailed = false;
    // There one pass over the addresses tells all there is: the others are left out.
    const bool onePass = BehindGateway(m_matrix.portNumber);
    // swept is set after any pass that got past the opening, refused or not. Behind a gateway,
    // every later pass is then skipped but still counted by SkipRange.
    bool swept = false;
    for (int row = 0; row < kScanRowCount && !openFailed; ++row) {
        const ScanRow& settings = m_matrix.rows[static_cast<std::size_t>(row)];
        // A row whose baud rate is not ticked reports no progress at all. After a stop request,
        // each later row is passed over here too, without counting its addresses.
        if (!(settings.mask & RowMask::BaudRate) || bus.StopRequested())
            continue;
        // The row index picks the baud rate: row i runs at kScanBaudRates[i].
        const int baudRate = kScanBaudRates[static_cast<std::size_t>(row)];
        for (const std::uint8_t combination : Combinations(settings.mask)) {
            if (NeedsRefusedSetting(baudRate, combination) || (onePass && swept)) {
                SkipRange(row);
                continue;
            }
            const Opened opened = ReopenPort(bus, baudRate, combination);
            if (opened == Opened::Failed) {
                openFailed = true;
                // break leaves the combinations of this row, and openFailed then ends the row loop
                // as well.
                break;
            }
            if (opened == Opened::Refused)
                SkipRange(row);
            else
                ScanRange(bus, row, combination);
            swept = true;
        }
    }
    // The port is closed here whatever happened, even when a failure has already closed it.
    bus.Port().Close();
    if (m_callbacks.finished)
        m_callbacks.finished(m_found);
}

// Reports the count as it stands, which is zero for a scan that never ran.
void ExtendedScan::Dropped() noexcept {
    if (m_callbacks.finished)
        m_callbacks.finished(m_found);
}

bool ExtendedScan::NeedsRefusedSetting(int baudRate, std::uint8_t combination) const {
    // A refusal blocks every pass that uses its value. For example, a refused parity skips that
    // parity at every baud rate and with either stop-bit setting.
    return std::ranges::any_of(m_refused, [&](const Refusal& refusal) {
        switch (refusal.setting) {
        case PortSetting::BaudRate:
            return refusal.value == baudRate;
        case PortSetting::Parity:
            return refusal.value == ParityOf(combination);
        case PortSetting::StopBits:
            return refusal.value == StopBitsOf(combination);
        default:
            return false;
        }
    });
}

// A pass that is not run counts its addresses as done, so that the row's progress comes full.
void ExtendedScan::SkipRange(int row) {
    const ScanRow& settings = m_matrix.rows[static_cast<std::size_t>(row)];
    // One addressDone call is made per address, with both ends included: a range of 1..10 gives
    // ten calls.
    for (int address = settings.firstAddress; address <= settings.lastAddress; ++address)
        if (m_callbacks.addressDone)
            m_callbacks.addressDone(row);
}

ExtendedScan::Opened ExtendedScan::ReopenPort(BusContext& bus, int baudRate,
                                              std::uint8_t combination) {
    try {
        bus.Reopen(
            {0, m_matrix.portNumber, baudRate, ParityOf(combination), StopBitsOf(combination)});
        // A successful opening clears the flag, so a later failure to open is reported afresh.
        m_portVanished = false;
        return Opened::Yes;
    } catch (const SerialError& failure) {
        const PortSetting setting = failure.Failure().setting;
        // value is taken from the setting the failure names; it is used only if the refusal test
        // below passes.
        const int value = setting == PortSetting::BaudRate ? baudRate
                          : setting == PortSetting::Parity ? ParityOf(combination)
                                                           : StopBitsOf(combination);
        // Only a refusal of baud rate, parity or stop bits counts as Refused. Any other problem,
        // or a refusal of another setting, is Failed and ends the scan.
        if (failure.Failure().problem == PortProblem::SettingRefused &&
            (setting == PortSetting::BaudRate || setting == PortSetting::Parity ||
             setting == PortSetting::StopBits)) {
            // The connection stays; the passes that need this setting are left out.
            m_refused.push_back({setting, value});
            Report(bus, failure);
            return Opened::Refused;
        }
        bus.Port().Close();
        // A port that vanished within the range was told then; its failing to open again
        // because it is still gone is the same news. Any other failure is news of its own.
        if (!(m_portVanished && failure.PortVanished()))
            Report(bus, failure);
        return Opened::Failed;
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
                            // Returns true to leave an address out. For example, a device listed
                            // at address 5 with one stop bit at this port, baud rate and parity
                            // makes the two-stop pass skip address 5.
                            return scan.stopBits == StopBitsCode::Two &&
                                   ListedWithOneStop(address, scan.baudRate, scan.parity);
                        },
                        [&](const DeviceEntry& device) {
                            ++m_found;
                            // Found devices join the copy, so that later passes of this same scan
                            // see them in ListedWithOneStop.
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
        // Only a range that ended because the port vanished makes the next failed opening, if it
        // fails for the same reason, stay unreported.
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
    // The answer is shared with the callback's receiver. Wait blocks the engine's thread until it
    // is given or the stop token fires.
    const auto answer = std::make_shared<PendingAnswer<bool>>();
    m_callbacks.failure(failure, answer);
    answer->Wait(bus.StopToken());
}

} // namespace koravin
