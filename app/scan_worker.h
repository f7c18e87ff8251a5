#pragma once

#include "link/device_entry.h"
#include "bus/scan_matrix.h"

#include "link/byte_frame.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace koravin {

class SerialError;
class SerialPort;

// The extended scan: for every ticked combination of baud rate, parity and stop bits it opens the
// port with those settings, probes each address of the row's range once and reports every device
// that answers. Run() is meant for a thread of its own: the worker owns its port and frames,
// touches no widget, and reports by signals, which reach the GUI thread queued. A port failure
// holds the scan until the window has answered it or a stop is asked for.
class ScanWorker : public QObject {
    Q_OBJECT
public:
    // listed: the device list as the scan starts. The scan dialog is modal over the main window,
    // so while the scan runs the list changes only by the devices this worker reports; the worker
    // adds those to its copy, and its copy is the list as it is at each address.
    ScanWorker(const ScanMatrix& matrix, std::vector<DeviceEntry> listed);
    ~ScanWorker() override;

    // The whole scan, on the calling thread; returns when it has ended and the port is closed.
    void Run();
    // From any thread: the scan finishes the address it is at, leaves the rest of the range,
    // opens and closes the port for the row's remaining combinations without polling, and skips
    // the later rows. A port failure being told counts as answered, and no further one is told.
    void RequestStop();
    bool StopRequested() const { return m_stopRequested; }
    // From any thread: the technician has seen the port failure last told; the scan goes on.
    void AnswerPortFailure();

signals:
    // A device answered; it belongs at the top of the device list with status "1".
    void deviceFound(const koravin::DeviceEntry& device);
    // One address of that row is done, polled or skipped.
    void addressDone(int row);
    // The port failed (the system's text, in the worker's language); the scan waits for
    // AnswerPortFailure() or a stop.
    void portFailed(const QString& text);

private:
    void ReportPortFailure(const SerialError& failure);
    bool ReopenPort(int baudRate, std::uint8_t combination);
    void ScanRange(int row, std::uint8_t combination);
    // Whether the one-stop pass of this baud rate and parity found the device already, or an
    // earlier scan listed it so.
    bool ListedWithOneStop(int address, int baudRate, int parity) const;

    const ScanMatrix m_matrix;
    std::vector<DeviceEntry> m_listed;
    std::atomic<bool> m_stopRequested{false};
    std::mutex m_answerMutex; // guards m_answered, and orders a stop with the wait for an answer
    std::condition_variable m_answerGiven;
    bool m_answered = false;
    bool m_portVanished = false; // the last range ended because the port went away
    std::unique_ptr<SerialPort> m_port;
    ByteFrame m_request;
    ByteFrame m_response;
};

} // namespace koravin
