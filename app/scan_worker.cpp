#include "scan_worker.h"

#include "message_service.h"
#include "serial_error_text.h"
#include "simple_scan.h"

#include "link/line_settings.h"
#include "link/modbus_master.h"
#include "link/port_provider.h"
#include "link/wait.h"

#include <algorithm>

namespace koravin {

namespace {

constexpr int kProbeFunction = 3;
constexpr int kProbeFirstRegister = 0;
constexpr int kProbeRegisterCount = 4;

void ShowSerialError(const SerialError& failure) {
    ShowMessageBox(SerialErrorText(failure), 10095, MessageStyle::WarningOk);
}

} // namespace

ScanWorker::ScanWorker(const ScanMatrix& matrix, std::vector<DeviceEntry> listed)
    : m_matrix(matrix), m_listed(std::move(listed)) {}

ScanWorker::~ScanWorker() = default;

void ScanWorker::Run() {
    m_port = CreatePort();
    bool portFailed = false;
    for (int row = 0; row < kScanRowCount && !portFailed; ++row) {
        const ScanRow& settings = m_matrix.rows[static_cast<std::size_t>(row)];
        if (!(settings.mask & RowMask::BaudRate) || StopRequested())
            continue;
        for (const std::uint8_t combination : Combinations(settings.mask)) {
            if (!ReopenPort(kScanBaudRates[static_cast<std::size_t>(row)], combination)) {
                portFailed = true;
                break;
            }
            ScanRange(row, combination);
            m_port->Close();
        }
    }
    m_port->Close();
}

bool ScanWorker::ReopenPort(int baudRate, std::uint8_t combination) {
    m_port->Close();
    try {
        m_port->Open(m_matrix.portNumber, static_cast<std::uint32_t>(baudRate),
                     ParityOf(combination), StopBitsOf(combination));
        m_portFailed = false;
        return true;
    } catch (const SerialError& failure) {
        m_port->Close();
        // Right after a failure in a range the port is gone (an adapter pulled): that was told
        // already, and the scan ends without a second box.
        if (!m_portFailed)
            ShowSerialError(failure);
        return false;
    }
}

void ScanWorker::ScanRange(int row, std::uint8_t combination) {
    const ScanRow& settings = m_matrix.rows[static_cast<std::size_t>(row)];
    const int baudRate = kScanBaudRates[static_cast<std::size_t>(row)];
    const int parity = ParityOf(combination);
    const int stopBits = StopBitsOf(combination);
    const auto wait = ProbeWait(baudRate);
    try {
        for (int address = settings.firstAddress;
             address <= settings.lastAddress && !StopRequested(); ++address) {
            if (stopBits != StopBitsCode::Two || !ListedWithOneStop(address, baudRate, parity)) {
                ModbusMaster::BuildRequest(m_request, address, kProbeFunction, kProbeFirstRegister,
                                           kProbeRegisterCount, 0);
                m_port->Write(m_request);
                Wait(wait);
                if (ModbusMaster::ReadResponse(*m_port, m_request, m_response) ==
                    ResponseStatus::Accepted) {
                    const DeviceEntry device{address, m_matrix.portNumber, baudRate, parity,
                                             stopBits};
                    m_listed.push_back(device);
                    emit deviceFound(device);
                }
            }
            emit addressDone(row);
        }
    } catch (const SerialError& failure) {
        m_port->Close();
        m_portFailed = true;
        ShowSerialError(failure);
    }
}

bool ScanWorker::ListedWithOneStop(int address, int baudRate, int parity) const {
    return std::ranges::any_of(m_listed, [&](const DeviceEntry& device) {
        return device.slaveAddress == address && device.portNumber == m_matrix.portNumber &&
               device.baudRate == baudRate && device.parity == parity &&
               device.stopBits == StopBitsCode::One;
    });
}

} // namespace koravin
