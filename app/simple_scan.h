#pragma once

#include <chrono>
#include <memory>

class QProgressBar;
class QAbstractItemView;

namespace koravin {

class SerialPort;
class DeviceListModel;
struct ConnectionSettings;

// One set of line settings and the address range to probe.
struct ScanParameters {
    int portNumber = 0;
    int baudRate = 0;
    int parity = 0;
    int stopBits = 0;
    int firstAddress = 1;
    int lastAddress = 248;

    static ScanParameters FromSettings(const ConnectionSettings& settings);
};

// The time between writing a probe and reading its reply at a baud rate.
std::chrono::milliseconds ProbeWait(int baudRate);

// The simple scan: probes every address of a range with one read of registers 0 to 3 and puts
// each device that answers at the top of the device list. It runs to its end on the calling
// (GUI) thread, repainting the list after each device found and the progress bar after each
// address. Failures of the port are shown in a message box.
class SimpleScan {
public:
    // The list view shows the model; both outlive the scan object.
    SimpleScan(DeviceListModel& devices, QAbstractItemView& listView, QProgressBar& progress);
    ~SimpleScan();

    // Returns the number of devices found.
    int Run(const ScanParameters& parameters);

private:
    void ResetProgress();

    DeviceListModel& m_devices;
    QAbstractItemView& m_listView;
    QProgressBar& m_progress;
    std::unique_ptr<SerialPort> m_port;
};

} // namespace koravin
