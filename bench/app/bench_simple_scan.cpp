// A full simple scan (addresses 1..248 at 9600 baud) against koravin-sim's demo bus on a
// pseudo-terminal, with the real serial port and real waits. Prints the wall time against the
// 248 x 50 ms the scan's waits alone take; the overhead of the port and the list shows above 1.
// The scan runs twice: with plain sleeps, and with the GUI thread's wait that the program
// installs (windows served between slices of each wait).
#include "tests/app/scripted_desktop.h"
#include "tests/app/sim_process.h"

#include "app/device_list_model.h"
#include "app/gui_thread_wait.h"
#include "app/simple_scan.h"

#include "link/line_settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTableView>

#include <cstdio>
#include <optional>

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
    SimpleScan scan(devices, list, progress);

    constexpr int kAddresses = 248;
    const double waits = kAddresses * 0.050;
    int found = 0;
    bool allFound = true;
    for (const bool guiWait : {false, true}) {
        std::optional<GuiThreadWait> installed;
        if (guiWait)
            installed.emplace();
        QElapsedTimer timer;
        timer.start();
        found = scan.Run({3, 9600, ParityCode::Even, StopBitsCode::One, 1, kAddresses});
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        std::printf("simple scan, 248 addresses at 9600 baud on a pty, %s: %d devices found\n",
                    guiWait ? "GUI thread's wait" : "plain sleeps", found);
        std::printf("wall time %.3f s, waits alone %.3f s, ratio %.4f\n", seconds, waits,
                    seconds / waits);
        allFound = allFound && found > 0;
    }
    return allFound && desktop.boxes.empty() ? 0 : 1;
}
