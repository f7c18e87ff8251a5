#pragma once

#include "device/window/register_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

namespace koravin {

// Serves the GUI thread's events for a while, as the program's event loop does.
inline void RunEventsFor(qint64 milliseconds) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// The window's opening on its bus, waited for (at most 10 s); whether it succeeded.
inline bool OpenForBenchmark(RegisterWindow& window) {
    window.StartOpening();
    QElapsedTimer elapsed;
    elapsed.start();
    while (!window.IsOpened() && !window.HasEnded() && elapsed.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return window.IsOpened();
}

} // namespace koravin
