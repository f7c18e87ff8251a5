// A full simple scan (addresses 1..248 at 9600 baud) against koravin-sim's demo bus on a
// pseudo-terminal, with the real serial port and real waits, as the main window runs it: on its
// bus's thread. Prints the wall time against the 248 x 50 ms the scan's waits alone take (the
// overhead of the port, the thread and the list shows above 1), and how late a timer that the
// GUI thread runs every 5 ms meanwhile came: the GUI thread's answer to the technician.
#include "tests/app/run_scan.h"
#include "tests/app/scripted_desktop.h"
#include "tests/app/sim_process.h"

#include "app/bus_client.h"
#include "app/device_list_model.h"

#include "link/line_settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    using namespace koravin;

    ScriptedDesktop desktop;
    SimProcess sim(QStringLiteral(KORAVIN_SIM_PROGRAM));
    if (!sim.Start()) {
        std::fprintf(stderr, "koravin-sim did not start\n");
        return 1;
    }
    DeviceListModel devices;
    QTableView list;
    list.setModel(&devices);
    list.show();
    QProgressBar progress;
    progress.show();
    BusClient bus;
    SimpleScan scan(devices, progress, bus);

    // The GUI thread's latency: a precise 5 ms timer, how late each of its ticks came.
    constexpr qint64 kTickNs = 5'000'000;
    std::vector<double> lateness; // milliseconds
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        lateness.push_back(
            static_cast<double>(std::max<qint64>(0, sinceTick.nsecsElapsed() - kTickNs)) / 1e6);
        sinceTick.start();
    });

    constexpr int kAddresses = 248;
    const double waits = kAddresses * 0.050;
    QElapsedTimer timer;
    timer.start();
    sinceTick.start();
    ticker.start();
    const int found = RunScan(scan, {3, 9600, ParityCode::Even, StopBitsCode::One, 1, kAddresses});
    ticker.stop();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    std::sort(lateness.begin(), lateness.end());
    const auto percentile = [&](double p) {
        return lateness.empty() ? 0.0
                                : lateness[std::min(lateness.size() - 1,
                                                    static_cast<std::size_t>(
                                                        p * static_cast<double>(lateness.size())))];
    };
    std::printf("simple scan, 248 addresses at 9600 baud on a pty: %d devices found\n", found);
    std::printf("wall time %.3f s, waits alone %.3f s, ratio %.4f (target <= 1.01)\n", seconds,
                waits, seconds / waits);
    std::printf("GUI thread during the scan: %zu ticks of a 5 ms timer, lateness median %.2f ms, "
                "99th percentile %.2f ms (target <= 5), maximum %.2f ms (target <= 20)\n",
                lateness.size(), percentile(0.5), percentile(0.99),
                lateness.empty() ? 0.0 : lateness.back());
    return found > 0 && desktop.boxes.empty() ? 0 : 1;
}
