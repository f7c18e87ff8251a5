// Whether an open trend slows the cyclic reading: a register window reads a device of koravin-sim
// every 100 ms (115200 baud, the shortest period) over a pseudo-terminal with real waits, on top
// of a list of a million older readings, first without the trend, then with the trend following
// every row. Prints the intervals between the readings of each run.
//   build/bench/device/bench_trend_cycle [rows] [seconds]
#include "bench_window.h"

#include "device/history/register_list_model.h"
#include "device/trend/trend_window.h"
#include "device/window/register_window.h"

#include "link/line_settings.h"
#include "link/register_map.h"
#include "tests/app/scripted_desktop.h"
#include "tests/app/sim_process.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace koravin;

namespace {

constexpr int kPeriod = 100;

// Readings of the day before, every 100 ms up to a minute ago.
void FillWithOlderReadings(RegisterListModel& list, int rows) {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    for (int i = 0; i < rows; ++i) {
        RegisterRow row;
        row.SetTimeMs(now - 60000 - static_cast<std::int64_t>(rows - i) * kPeriod);
        row.SetSlave(1);
        for (int address = kFirstColumnRegister; address < kRegisterCount; ++address)
            row.SetValue(address, static_cast<std::uint16_t>(1000 + (i * 7 + address) % 400));
        list.InsertReading(row);
    }
}

// Runs the cyclic reading for a while and reports the intervals between its rows.
void MeasureCycle(const char* what, RegisterWindow& window, int seconds) {
    RegisterListModel& list = window.RegisterList();
    const int before = list.rowCount();
    window.findChild<QLineEdit*>(QStringLiteral("periodEdit"))->setText(QString::number(kPeriod));
    window.findChild<QCheckBox*>(QStringLiteral("cyclicCheck"))->setChecked(true);
    window.OnReadButton();
    RunEventsFor(seconds * 1000LL);
    window.OnReadButton();

    const int added = list.rowCount() - before;
    std::vector<double> intervals;
    int failed = 0;
    for (int row = added - 1; row > 0; --row) {
        intervals.push_back(
            static_cast<double>(list.Row(row - 1).TimeMs() - list.Row(row).TimeMs()));
        failed += list.Row(row - 1).HasError() ? 1 : 0;
    }
    if (intervals.empty()) {
        std::printf("%-34s no readings\n", what);
        return;
    }
    std::sort(intervals.begin(), intervals.end());
    double mean = 0;
    for (const double interval : intervals)
        mean += interval / static_cast<double>(intervals.size());
    std::printf("%-34s %4d readings (%d failed): interval mean %6.1f ms, median %5.0f, "
                "95th %5.0f, max %5.0f ms\n",
                what, added, failed, mean, intervals[intervals.size() / 2],
                intervals[intervals.size() * 95 / 100], intervals.back());
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;

    ScriptedDesktop desktop;
    SimProcess sim(QStringLiteral(KORAVIN_SIM_PROGRAM));
    if (!sim.Start({QStringLiteral("COM3:1@115200,even,1")})) {
        std::fprintf(stderr, "koravin-sim did not start\n");
        return 1;
    }
    DeviceWindowRequest request;
    request.device = {1, 3, 115200, ParityCode::Even, StopBitsCode::One};
    RegisterWindow window(request, nullptr);
    if (!OpenForBenchmark(window)) {
        std::fprintf(stderr, "the register window did not open\n");
        return 1;
    }
    window.show();
    FillWithOlderReadings(window.RegisterList(), rows);
    std::printf("%d older readings, period %d ms, %d s a run\n", rows, kPeriod, seconds);

    MeasureCycle("without the trend", window, seconds);
    window.ShowTrend();
    window.Trend()->resize(1366, 768);
    application.processEvents();
    MeasureCycle("with the trend following all rows", window, seconds);
    return desktop.boxes.empty() ? 0 : 1;
}
