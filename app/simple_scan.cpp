#include "simple_scan.h"

#include "connection_settings_dialog.h"
#include "device_list_model.h"
#include "message_service.h"
#include "serial_error_text.h"

#include "link/modbus_master.h"
#include "link/port_provider.h"
#include "link/wait.h"

#include <QAbstractItemView>
#include <QProgressBar>

#include <algorithm>

namespace koravin {

namespace {

constexpr int kProbeFunction = 3;
constexpr int kProbeFirstRegister = 0;
constexpr int kProbeRegisterCount = 4;

} // namespace

ScanParameters ScanParameters::FromSettings(const ConnectionSettings& settings) {
    return {settings.PortNumber(), settings.BaudRate(),     settings.parity,
            settings.stopBits,     settings.FirstAddress(), settings.LastAddress()};
}

std::chrono::milliseconds ProbeWait(int baudRate) {
    using namespace std::chrono_literals;
    if (baudRate <= 4800)
        return 100ms;
    if (baudRate <= 19200)
        return 50ms;
    return 25ms;
}

SimpleScan::SimpleScan(DeviceListModel& devices, QAbstractItemView& listView,
                       QProgressBar& progress)
    : m_devices(devices), m_listView(listView), m_progress(progress) {}

SimpleScan::~SimpleScan() = default;

int SimpleScan::Run(const ScanParameters& parameters) {
    if (!m_port)
        m_port = CreatePort();
    int found = 0;
    try {
        m_port->Open(parameters.portNumber, static_cast<std::uint32_t>(parameters.baudRate),
                     parameters.parity, parameters.stopBits);
        m_progress.setRange(parameters.firstAddress, parameters.lastAddress);
        m_progress.setValue(parameters.firstAddress);
        m_progress.setEnabled(true);
        m_progress.repaint();

        ByteFrame request;
        ByteFrame response;
        m_devices.ResetStatuses();
        const auto wait = ProbeWait(parameters.baudRate);
        for (int address = parameters.firstAddress; address <= parameters.lastAddress; ++address) {
            ModbusMaster::BuildRequest(request, address, kProbeFunction, kProbeFirstRegister,
                                       kProbeRegisterCount, 0);
            m_port->Write(request);
            Wait(wait);
            if (ModbusMaster::ReadResponse(*m_port, request, response) ==
                ResponseStatus::Accepted) {
                ++found;
                m_devices.InsertAtTop({{address, parameters.portNumber, parameters.baudRate,
                                        parameters.parity, parameters.stopBits},
                                       DeviceStatus::Found});
                // Nothing else is painted while the scan holds the GUI thread.
                m_listView.viewport()->repaint();
            }
            m_progress.setValue(std::min(address + 1, parameters.lastAddress));
            m_progress.repaint();
        }
        ResetProgress();
        m_port->Close();
        if (found == 0)
            ShowTextBox(10100, MessageStyle::WarningOk);
    } catch (const SerialError& failure) {
        ResetProgress();
        m_port->Close();
        ShowMessageBox(SerialErrorText(failure), 10095, MessageStyle::WarningOk);
    }
    return found;
}

void SimpleScan::ResetProgress() {
    m_progress.setValue(std::clamp(1, m_progress.minimum(), m_progress.maximum()));
    m_progress.setEnabled(false);
}

} // namespace koravin
