// The soak run's driver (scripts/soak starts it): the register window reads a device of koravin-sim
// on a pseudo-terminal cyclically at the shortest period of 115200 baud (100 ms), with the real
// serial port and real waits, as the technician leaves it logging. Halfway the list is deleted
// and the reading goes on. Every SAMPLE seconds it prints one line: the seconds since the start,
// the rows of the list, the resident memory and the heap in use (KiB; the heap 0 where the
// allocator cannot say, as under AddressSanitizer). Readings the device did not answer in time
// (a loaded machine can keep the simulator from the processor) are told on stderr and counted;
// a port failure ends the run with status 1.
//   soak_cyclic_reading SECONDS [SAMPLE]
#include "bench_window.h"

#include "bench/heap_in_use.h"

#include "device/history/register_list_model.h"
#include "device/window/register_list_menu.h"
#include "device/window/register_window.h"

#include "link/line_settings.h"
#include "tests/app/scripted_desktop.h"
#include "tests/app/sim_process.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

using namespace koravin;

long ResidentKib() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

long HeapKib() {
    return static_cast<long>(bench::HeapInUse() / 1024);
}

// Failed readings among the newest rows, each told on stderr.
int ErrorRows(const RegisterListModel& list, int newest) {
    int errors = 0;
    for (int row = 0; row < newest && row < list.rowCount(); ++row) {
        const QString error = list.CellText(row, 2);
        if (error.isEmpty())
            continue;
        ++errors;
        std::fprintf(stderr, "%s: %s\n", qPrintable(list.CellText(row, 0)), qPrintable(error));
    }
    return errors;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: soak_cyclic_reading SECONDS [SAMPLE]\n");
        return 2;
    }
    const long seconds = std::atol(argv[1]);
    const long sample = argc > 2 ? std::max(1L, std::atol(argv[2])) : 10;

    int failed = 0;
    bool portFailed = false;
    {
        ScriptedDesktop desktop;
        SimProcess sim(QStringLiteral(KORAVIN_SIM_PROGRAM));
        if (!sim.Start({QStringLiteral("COM3:1@115200,even,1")})) {
            std::fprintf(stderr, "koravin-sim did not start\n");
            return 1;
        }
        QProgressBar mainProgress;
        DeviceWindowRequest request;
        request.device = {1, 3, 115200, ParityCode::Even, StopBitsCode::One};
        RegisterWindow window(request, &mainProgress);
        if (!OpenForBenchmark(window)) {
            std::fprintf(stderr, "the device did not answer the opening\n");
            return 1;
        }
        window.show();
        window.findChild<QCheckBox*>(QStringLiteral("cyclicCheck"))->setChecked(true);
        window.findChild<QLineEdit*>(QStringLiteral("periodEdit"))->setText(QStringLiteral("100"));
        RegisterListModel& list = window.RegisterList();

        QElapsedTimer elapsed;
        elapsed.start();
        bool deleted = false;
        int rowsAtLastSample = 0;
        const auto report = [&] {
            const long at = elapsed.elapsed() / 1000;
            failed += ErrorRows(list, list.rowCount() - rowsAtLastSample);
            rowsAtLastSample = list.rowCount();
            std::printf("%ld %d %ld %ld\n", at, list.rowCount(), ResidentKib(), HeapKib());
            std::fflush(stdout);
            if (!deleted && at >= seconds / 2) {
                window.RunListCommand(ListCommand::DeleteAll);
                deleted = true;
                rowsAtLastSample = 0;
                std::printf("# rows deleted at %ld s\n", at);
                std::printf("%ld %d %ld %ld\n", at, list.rowCount(), ResidentKib(), HeapKib());
                std::fflush(stdout);
            }
        };
        std::printf("# seconds rows resident_kib heap_kib\n");
        report();
        QTimer sampler;
        sampler.setTimerType(Qt::PreciseTimer);
        QObject::connect(&sampler, &QTimer::timeout, report);
        sampler.start(static_cast<int>(sample * 1000));
        window.OnReadButton();
        while (elapsed.elapsed() < seconds * 1000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        window.OnReadButton();
        report();
        portFailed = !desktop.boxes.empty();
        if (!sim.Stop())
            std::fprintf(stderr, "koravin-sim did not end cleanly\n");
    }
    std::printf("# unanswered readings: %d\n", failed);
    if (portFailed)
        std::fprintf(stderr, "the port failed\n");
    return portFailed ? 1 : 0;
}
