/*
 * Runs the extended scan on the calling thread. Run() takes each row whose baud rate is ticked
 * and, for each parity and stop-bit combination of that row, reopens the port and lets ScanRange()
 * probe the row's address range, reporting answers and progress by signal. A failure to open ends
 * the scan. A failure while probing ends only that range. Either failure is told through
 * ReportPortFailure(), which holds the worker until AnswerPortFailure() or RequestStop() on
 * another thread releases it through m_answerMutex and m_answerGiven.
 */
#include "scan_worker.h"

#include "serial_error_text.h"
#include "simple_scan.h"

#include "link/line_settings.h"
#include "link/modbus_master.h"
#include "link/port_provider.h"
#include "link/wait.h"

#include <algorithm>
#include <cerrno>

namespace koravin {

namespace {

// Each probe is one Modbus read of four holding registers from register 0; any accepted reply
// counts as a device.
constexpr int kProbeFunction = 3;
constexpr int kProbeFirstRegister = 0;
constexpr int kProbeRegisterCount = 4;

// The errors of a port that went away while in use (an adapter pulled) or is not there to open.
bool IsVanishedPort(std::uint32_t code) {
    return code == EIO || code == ENXIO || code == ENODEV || code == ENOENT;
}

} // namespace

ScanWorker::ScanWorker(const ScanMatrix& matrix, std::vector<DeviceEntry> listed)
    : m_matrix(matrix), m_listed(std::move(listed)) {}

ScanWorker::~ScanWorker() = default;

void ScanWorker::RequestStop() {
    {
        // The flag is set under the mutex so that a worker between checking the wait's condition
        // and sleeping cannot miss the stop.
        const std::lock_guard lock(m_answerMutex);
        m_stopRequested = true;
    }
    m_answerGiven.notify_all();
}

void ScanWorker::AnswerPortFailure() {
    {
        const std::lock_guard lock(m_answerMutex);
        m_answered = true;
    }
    m_answerGiven.notify_all();
}

void ScanWorker::ReportPortFailure(const SerialError& failure) {
    // A stop asked for while the port fails ends the series of failures untold.
    if (StopRequested())
        return;
    // m_answered is cleared before telling, so an answer to an earlier failure cannot release this
    // wait.
    std::unique_lock lock(m_answerMutex);
    m_answered = false;
    // The signal is sent with the mutex free: a slot that answers on this thread would otherwise
    // block forever on the non-recursive mutex.
    lock.unlock();
    emit portFailed(SerialErrorText(failure));
    lock.lock();
    m_answerGiven.wait(lock, [this] { return m_answered || m_stopRequested; });
}

void ScanWorker::Run() {
    m_port = CreatePort();
    bool portFailed = false;
    for (int row = 0; row < kScanRowCount && !portFailed; ++row) {
        const ScanRow& settings = m_matrix.rows[static_cast<std::size_t>(row)];
        // After a stop, later rows are skipped here; the current row's remaining combinations
        // still reopen the port, but ScanRange() probes nothing.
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
        // A successful opening clears the flag, so a later failure to open is told again.
        m_portVanished = false;
        return true;
    } catch (const SerialError& failure) {
        m_port->Close();
        // A port that went away in the last range (an adapter pulled) is not there to open
        // either: that was told already, and the scan ends without a second box. Any other
        // failure to open is news.
        if (!(m_portVanished && IsVanishedPort(failure.m_errorCode)))
            ReportPortFailure(failure);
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
            // With two stop bits, an address already listed at this port, baud rate and parity
            // with one stop bit is not probed, so the same device is not listed twice. Example:
            // address 5 found at 9600, even, one stop is skipped in the 9600, even, two-stop pass,
            // yet it still counts as done.
            if (stopBits != StopBitsCode::Two || !ListedWithOneStop(address, baudRate, parity)) {
                ModbusMaster::BuildRequest(m_request, address, kProbeFunction, kProbeFirstRegister,
                                           kProbeRegisterCount, 0);
                m_port->Write(m_request);
                // The reply is read once, after a fixed wait that depends on the baud rate.
                Wait(wait);
                if (ModbusMaster::ReadResponse(*m_port, m_request, m_response) ==
                    ResponseStatus::Accepted) {
                    const DeviceEntry device{address, m_matrix.portNumber, baudRate, parity,
                                             stopBits};
                    // The copy is updated so that a later two-stop pass of this scan sees the
                    // device.
                    m_listed.push_back(device);
                    emit deviceFound(device);
                }
            }
            emit addressDone(row);
        }
    } catch (const SerialError& failure) {
        m_port->Close();
        // Noted so that the next ReopenPort(), which then fails with one of these errors, does not
        // tell the same loss a second time.
        m_portVanished = IsVanishedPort(failure.m_errorCode);
        ReportPortFailure(failure);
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
