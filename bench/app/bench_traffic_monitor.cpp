// What the traffic monitor costs the bus and the GUI (run by hand: build/bench/app/
// bench_traffic_monitor). Three figures:
//  1. The tap on the engine's thread: the time one transaction takes to reach the ring, alone and
//     while the monitor window reads the ring ten times a second.
//  2. The window at 1,000 transactions a second for five seconds: how late a 5 ms timer of the GUI
//     thread came, and whether the rows kept up; and the time a filter takes over a full ring.
//  3. The simple scan of 248 addresses at 9600 baud against koravin-sim's demo bus on a pty, as
//     bench_simple_scan runs it, without and with the monitor open: the ratio of wall time to the
//     scan's waits should not change.
#include "tests/app/run_scan.h"
#include "tests/app/scripted_desktop.h"
#include "tests/app/sim_process.h"

#include "app/bus_client.h"
#include "app/device_list_model.h"
#include "app/monitor/traffic_monitor_window.h"
#include "app/monitor/traffic_table_model.h"

#include "bus/traffic/traffic_ring.h"
#include "bus/traffic/traffic_tap.h"
#include "link/line_settings.h"
#include "link/modbus_master.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace koravin;
using namespace std::chrono_literals;

TransactionRecord Reading(int n) {
    TransactionRecord record;
    record.portNumber = 3;
    record.baudRate = 9600;
    ModbusMaster::BuildRequest(record.request, 7, 3, 17, 6, 0);
    record.reply = {7, 3, 12,   4,   static_cast<std::uint8_t>(n), 4, 0xBA, 4, 0xB5, 0, 0,
                    0, 0, 0x13, 0x89};
    ModbusMaster::AppendCrc(record.reply);
    record.written = std::chrono::steady_clock::now();
    record.read = record.written + 250ms;
    record.wallTime = std::chrono::system_clock::now();
    record.wait = 250ms;
    return record;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// The GUI thread's latency: a precise 5 ms timer, how late each tick came (ms).
class Lateness {
public:
    Lateness() {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(5);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_late.push_back(
                static_cast<double>(std::max<qint64>(0, m_since.nsecsElapsed() - 5'000'000)) / 1e6);
            m_since.start();
        });
        m_since.start();
        m_ticker.start();
    }
    const std::vector<double>& Values() const { return m_late; }

private:
    QTimer m_ticker;
    QElapsedTimer m_since;
    std::vector<double> m_late;
};

// Times Record on a thread of its own at the given pace while the GUI thread runs.
std::vector<double> RecordAtPace(QApplication& application, TrafficTap& tap, int perSecond,
                                 std::chrono::seconds duration) {
    std::vector<double> costs; // microseconds per Record
    std::atomic<bool> done = false;
    std::thread engine([&] {
        const auto start = std::chrono::steady_clock::now();
        const int total = perSecond * static_cast<int>(duration.count());
        for (int n = 0; n < total; ++n) {
            std::this_thread::sleep_until(start +
                                          n * std::chrono::microseconds(1'000'000 / perSecond));
            const TransactionRecord record = Reading(n);
            const auto before = std::chrono::steady_clock::now();
            tap.Record(record);
            costs.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before)
                    .count());
        }
        done = true;
    });
    while (!done)
        application.processEvents(QEventLoop::AllEvents, 10);
    engine.join();
    return costs;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ScriptedDesktop desktop;

    // 1. The tap alone: a million transactions into a full ring.
    {
        TrafficTap tap;
        auto ring = std::make_shared<TrafficRing>();
        tap.Attach(ring);
        const TransactionRecord record = Reading(1);
        constexpr int kCount = 1'000'000;
        QElapsedTimer timer;
        timer.start();
        for (int n = 0; n < kCount; ++n)
            tap.Record(record);
        std::printf(
            "tap into the ring: %.3f us per transaction (a full ring dropping its oldest)\n",
            static_cast<double>(timer.nsecsElapsed()) / 1e3 / kCount);
    }

    // 2. The window at 1,000 transactions a second.
    {
        TrafficTap tap;
        auto ring = std::make_shared<TrafficRing>();
        tap.Attach(ring);
        TrafficMonitorWindow window(*ring, tap);
        window.resize(1100, 640);
        window.show();
        Lateness lateness;
        const auto costs = RecordAtPace(application, tap, 1000, 5s);
        window.Refresh();
        std::printf("1000 transactions a second for 5 s with the monitor shown: %d rows of %zu\n",
                    window.Model().rowCount(), costs.size());
        std::printf("  tap on the engine's thread: median %.2f us, 99th percentile %.2f us, "
                    "maximum %.2f us\n",
                    Percentile(costs, 0.5), Percentile(costs, 0.99),
                    costs.empty() ? 0.0 : *std::max_element(costs.begin(), costs.end()));
        std::printf("  GUI thread: %zu ticks of a 5 ms timer, lateness median %.2f ms, 99th "
                    "percentile %.2f ms (target <= 5)\n",
                    lateness.Values().size(), Percentile(lateness.Values(), 0.5),
                    Percentile(lateness.Values(), 0.99));
    }

    // 2b. Filtering a full ring: what the technician waits for when a filter changes.
    {
        TrafficTap tap;
        auto ring = std::make_shared<TrafficRing>();
        tap.Attach(ring);
        for (int n = 0; n < static_cast<int>(TrafficRing::kDefaultCapacity); ++n)
            tap.Record(Reading(n));
        TrafficMonitorWindow window(*ring, tap);
        for (const auto& [what, filter] :
             {std::pair{"slave 7", TrafficFilter{7, 0, std::nullopt, {}}},
              std::pair{"text \"1210\"", TrafficFilter{0, 0, std::nullopt, QStringLiteral("1210")}},
              std::pair{"none", TrafficFilter{}}}) {
            QElapsedTimer timer;
            timer.start();
            window.Model().SetFilter(filter);
            std::printf("filter %s over a full ring of %zu: %.1f ms, %d rows\n", what,
                        TrafficRing::kDefaultCapacity,
                        static_cast<double>(timer.nsecsElapsed()) / 1e6, window.Model().rowCount());
        }
    }

    // 3. The bus's own benchmark, without and with the monitor open.
    SimProcess sim(QStringLiteral(KORAVIN_SIM_PROGRAM));
    if (!sim.Start()) {
        std::fprintf(stderr, "koravin-sim did not start\n");
        return 1;
    }
    constexpr int kAddresses = 248;
    const double waits = kAddresses * 0.050;
    for (const bool monitorOpen : {false, true}) {
        DeviceListModel devices;
        QProgressBar progress;
        BusClient bus;
        SimpleScan scan(devices, progress, bus);
        QWidget owner;
        if (monitorOpen)
            ShowTrafficMonitor(&owner);
        QElapsedTimer timer;
        timer.start();
        const int found =
            RunScan(scan, {3, 9600, ParityCode::Even, StopBitsCode::One, 1, kAddresses});
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        std::printf("simple scan on a pty, monitor %s: %d devices, wall time %.3f s, ratio to "
                    "the waits %.4f\n",
                    monitorOpen ? "open  " : "closed", found, seconds, seconds / waits);
    }
    return 0;
}
