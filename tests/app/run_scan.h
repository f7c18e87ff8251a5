#pragma once

#include "app/simple_scan.h"

#include <QSignalSpy>

namespace koravin {

// Runs the simple scan to its end (its boxes shown) and returns the devices it found; -1 when
// it did not end within the time-out.
inline int RunScan(SimpleScan& scan, const ScanParameters& parameters, int timeoutMs = 30000) {
    QSignalSpy finished(&scan, &SimpleScan::finished);
    scan.Start(parameters);
    if (!finished.wait(timeoutMs))
        return -1;
    return finished.takeFirst().at(0).toInt();
}

} // namespace koravin
