// The traffic monitor under assistive technology: the processor time the whole program takes
// while the monitor follows 35 transactions a second into a full ring, first with nobody
// listening, then with a screen reader's ears attached: an AT-SPI client in a process of its own
// (as Orca is) that listens to every object event and asks each event's object for its name and
// role. Accessibility is on, and a filter shows only some of the rows (one slave's valid
// replies). The target: at most 5 % of a core with the client attached.
//
//   dbus-run-session -- sh -c '/usr/libexec/at-spi-bus-launcher --launch-immediately &
//       exec xvfb-run -a -s "-screen 0 1366x768x24" build/bench/app/bench_traffic_accessibility
//       [SECONDS] [RING]'
//
// SECONDS (30): each phase's length; RING (100000): the ring's capacity, full from the start.
// Qt reports accessibility events only with a display and the accessibility bus, as above.
#include "app/monitor/traffic_monitor_window.h"
#include "app/monitor/traffic_table_model.h"

#include "bus/traffic/traffic_ring.h"
#include "bus/traffic/traffic_tap.h"
#include "link/modbus_master.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QSpinBox>
#include <QTimer>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace koravin;
using namespace std::chrono_literals;

namespace {

// The screen reader's ears: every object event, and for each its object's name and role, asked
// of the tool over the bus as a screen reader asks.
const char* const kListener = R"(
import signal, sys
import pyatspi
heard = 0
def hear(event):
    global heard
    heard += 1
    try:
        event.source.name
        event.source.getRole()
    except Exception:
        pass
def end(*_):
    print(f"heard {heard} events", flush=True)
    sys.exit(0)
signal.signal(signal.SIGTERM, end)
pyatspi.Registry.registerEventListener(hear, "object:", "focus:")
print("listening", flush=True)
pyatspi.Registry.start()
)";

// Transactions of slaves 1 and 7 by turns, one in twelve without an answer.
TransactionRecord Transaction(int n) {
    TransactionRecord record;
    record.portNumber = 3;
    record.baudRate = 9600;
    const int slave = n % 2 == 0 ? 1 : 7;
    ModbusMaster::BuildRequest(record.request, slave, 3, 0, 4, 0);
    if (n % 12 != 4) {
        record.reply = {static_cast<std::uint8_t>(slave), 3, 8, 0, 1, 0, 3, 0, 0, 0x25,
                        static_cast<std::uint8_t>(n)};
        ModbusMaster::AppendCrc(record.reply);
    }
    record.written = std::chrono::steady_clock::now();
    record.read = record.written + 50ms;
    record.wallTime = std::chrono::system_clock::now();
    record.wait = 50ms;
    return record;
}

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for the duration and returns the share of one core the program used.
double CoreShare(std::chrono::seconds duration) {
    const double before = ProcessorSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(duration, qApp, &QApplication::quit);
    QApplication::exec();
    return (ProcessorSeconds() - before) / (double(wall.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    const std::chrono::seconds phase(argc > 1 ? std::atoi(argv[1]) : 30);
    const int capacity = argc > 2 ? std::atoi(argv[2]) : 100'000;

    TrafficRing ring(static_cast<std::size_t>(capacity));
    TrafficTap tap;
    int next = 0;
    for (; next < capacity; ++next)
        ring.Take(Transaction(next));
    TrafficMonitorWindow window(ring, tap);
    window.findChild<QSpinBox*>(QStringLiteral("slaveFilter"))->setValue(7);
    auto* outcome = window.findChild<QComboBox*>(QStringLiteral("outcomeFilter"));
    outcome->setCurrentIndex(outcome->findData(int(TrafficOutcome::Valid)));
    window.resize(1366, 384);
    window.show();
    for (const auto until = std::chrono::steady_clock::now() + 5s;
         !QAccessible::isActive() && std::chrono::steady_clock::now() < until;)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!QAccessible::isActive()) {
        std::fprintf(stderr, "accessibility is not active: run it with a display and the "
                             "accessibility bus (see the comment at the top)\n");
        return 1;
    }

    // The bus: 35 transactions a second on a thread of its own, as an engine makes them.
    std::atomic<bool> running = true;
    std::thread bus([&] {
        auto due = std::chrono::steady_clock::now();
        for (int n = next; running; ++n) {
            due += std::chrono::microseconds(1'000'000 / 35);
            std::this_thread::sleep_until(due);
            ring.Take(Transaction(n));
        }
    });

    const double alone = CoreShare(phase);
    const int shownAlone = window.Model().rowCount();

    QProcess listener;
    listener.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    listener.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), kListener});
    if (!listener.waitForReadyRead(20'000)) {
        std::fprintf(stderr, "the AT-SPI client did not start (python3-pyatspi)\n");
        running = false;
        bus.join();
        return 1;
    }
    // The bridge learns of the new listener over the bus.
    QTimer::singleShot(2s, qApp, &QApplication::quit);
    QApplication::exec();
    const double attached = CoreShare(phase);

    running = false;
    bus.join();
    listener.terminate();
    listener.waitForFinished(5'000);
    const QByteArray heard = listener.readAll().trimmed().split('\n').last();

    std::printf("traffic monitor following 35 transactions/s into a full ring of %d, filter "
                "slave 7 and valid (%d rows shown), %lld s each:\n",
                capacity, shownAlone, static_cast<long long>(phase.count()));
    std::printf("  %-40s %6.2f %% of a core\n", "no client", 100 * alone);
    std::printf("  %-40s %6.2f %% of a core   (target <= 5 %%; client %s)\n",
                "an AT-SPI client listening to every event", 100 * attached, heard.constData());
    return 0;
}
