/*
 * Ties a probe scan to the main window's device list and progress bar. Start() gives the bus a
 * ProbeScan whose callbacks are wrapped by the bus's OnGui and Finishing. The opening, each device
 * found and each address done each update the list or the bar. At the end, OnFinished() resets the
 * bar, shows at most one box and emits finished().
 */
#include "simple_scan.h"

#include "bus_client.h"
#include "connection_settings_dialog.h"
#include "device_list_model.h"
#include "message_service.h"
#include "serial_error_text.h"

#include <QProgressBar>

#include <algorithm>

namespace koravin {

ScanParameters ScanParametersOf(const ConnectionSettings& settings) {
    return {settings.PortNumber(), settings.BaudRate(),     settings.parity,
            settings.stopBits,     settings.FirstAddress(), settings.LastAddress()};
}

SimpleScan::SimpleScan(DeviceListModel& devices, QProgressBar& progress, BusClient& bus)
    : m_devices(devices), m_progress(progress), m_bus(bus) {}

void SimpleScan::Start(const ScanParameters& parameters) {
    m_bus.Start(std::make_shared<ProbeScan>(
        parameters, ProbeScan::Callbacks{
                        m_bus.OnGui<>([this, parameters] { OnOpened(parameters); }),
                        m_bus.OnGui<const DeviceEntry&>([this](const DeviceEntry& device) {
                            m_devices.InsertAtTop({device, DeviceStatus::Found});
                        }),
                        m_bus.OnGui<int>([this, last = parameters.lastAddress](int address) {
                            // The bar shows the next address, capped at the last one. Example with
                            // addresses 1 to 248: address 1 done gives 2, and address 248 done
                            // gives 248, the bar's maximum.
                            m_progress.setValue(std::min(address + 1, last));
                        }),
                        m_bus.Finishing<const ProbeScan::Result&>(
                            [this](const ProbeScan::Result& result) { OnFinished(result); })}));
}

void SimpleScan::OnOpened(const ScanParameters& parameters) {
    // Only a port that opened starts the scan: a failed opening leaves the list as it was.
    m_progress.setRange(parameters.firstAddress, parameters.lastAddress);
    m_progress.setValue(parameters.firstAddress);
    m_progress.setEnabled(true);
    m_devices.ResetStatuses();
}

void SimpleScan::OnFinished(const ProbeScan::Result& result) {
    ResetProgress();
    // A failure takes precedence, and the nothing-found box appears only after a scan that ran
    // without one. finished() is emitted in every case, after any box.
    if (result.failure)
        ShowMessageBox(SerialErrorText(*result.failure), 10095, MessageStyle::WarningOk);
    else if (result.found == 0)
        ShowTextBox(10100, MessageStyle::WarningOk);
    emit finished(result.found);
}

void SimpleScan::ResetProgress() {
    // 1 is clamped into the bar's current range. Example: a range of 5 to 248 gives 5, and a range
    // of 1 to 248 gives 1.
    m_progress.setValue(std::clamp(1, m_progress.minimum(), m_progress.maximum()));
    m_progress.setEnabled(false);
}

} // namespace koravin
