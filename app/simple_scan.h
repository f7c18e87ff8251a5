#pragma once

#include "bus/probe_scan.h"

#include <QObject>

class QProgressBar;

namespace koravin {

class BusClient;
class DeviceListModel;
struct ConnectionSettings;

// The scan parameters the connection settings dialog hands over.
ScanParameters ScanParametersOf(const ConnectionSettings& settings);

// The simple scan as the main window shows it: the probe scan runs on the window's bus; each
// device found goes to the top of the device list as it is reported, and the progress bar follows
// the addresses. At the end a port failure is shown, or that nothing was found.
class SimpleScan final : public QObject {
    Q_OBJECT
public:
    // All three outlive the scan object.
    SimpleScan(DeviceListModel& devices, QProgressBar& progress, BusClient& bus);

    void Start(const ScanParameters& parameters);

signals:
    // The scan has ended and its boxes were shown; the number of devices it found.
    void finished(int found);

private:
    void OnOpened(const ScanParameters& parameters);
    void OnFinished(const ProbeScan::Result& result);
    void ResetProgress();

    DeviceListModel& m_devices;
    QProgressBar& m_progress;
    BusClient& m_bus;
};

} // namespace koravin
