// The cyclic reading's period, run by hand in a Release build:
//   QT_QPA_PLATFORM=offscreen build/bench/device/bench_cyclic_period [SECONDS]
// The register window reads a device of koravin-sim on a pseudo-terminal with the real serial
// port and real waits, cyclically, for SECONDS (default 60) each: at 115200 baud at the shortest
// period (100 ms) and at 1000 ms, and at 9600 baud at its shortest (333 ms). The readings run on
// the window's bus, as in the program. The start of each reading is the moment its request is
// written. Printed per period: the number of readings, the mean interval and its spread against
// the set period, the drift (how far the readings fall behind the set period's grid, fitted over
// the run and given per minute), and how many readings the device did not answer in time (a
// loaded machine can keep the simulator from the processor; the period does not depend on it).
#include "device/history/register_list_model.h"
#include "device/window/register_window.h"

#include "bench_window.h"

#include "link/line_settings.h"
#include "link/port_provider.h"
#include "tests/app/scripted_desktop.h"
#include "tests/app/sim_process.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace koravin;
using Clock = std::chrono::steady_clock;

// Real ports that note when each frame is written.
class TimedPorts final : public PortProvider {
public:
    TimedPorts() : m_previous(SetPortProvider(this)) {}
    ~TimedPorts() override { SetPortProvider(m_previous); }
    std::unique_ptr<SerialPort> CreatePort() override;
    std::vector<PortInfo> ListOpenablePorts() override {
        return SystemPortProvider().ListOpenablePorts();
    }
    // On the bus's thread.
    void Note(Clock::time_point written) {
        const std::lock_guard lock(m_mutex);
        m_writes.push_back(written);
    }
    std::vector<Clock::time_point> Take() {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_writes, {});
    }

private:
    PortProvider* m_previous;
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_writes;
};

class TimedPort final : public SerialPort {
public:
    explicit TimedPort(TimedPorts& owner) : m_owner(owner) {}
    void Write(const ByteFrame& frame) override {
        m_owner.Note(Clock::now());
        SerialPort::Write(frame);
    }

private:
    TimedPorts& m_owner;
};

std::unique_ptr<SerialPort> TimedPorts::CreatePort() {
    return std::make_unique<TimedPort>(*this);
}

struct Figures {
    std::size_t readings = 0;
    double mean = 0, spread = 0, shortest = 0, longest = 0, driftPerMinute = 0;
};

// Intervals between successive writes, in milliseconds, and the least-squares slope of the
// lateness against the set period's grid.
Figures Measure(const std::vector<Clock::time_point>& starts, double period) {
    Figures f;
    f.readings = starts.size();
    if (starts.size() < 3)
        return f;
    const auto ms = [&](std::size_t i) {
        return std::chrono::duration<double, std::milli>(starts[i] - starts[0]).count();
    };
    std::vector<double> intervals;
    for (std::size_t i = 1; i < starts.size(); ++i)
        intervals.push_back(ms(i) - ms(i - 1));
    double sum = 0;
    for (const double d : intervals)
        sum += d;
    f.mean = sum / static_cast<double>(intervals.size());
    double squares = 0;
    for (const double d : intervals)
        squares += (d - f.mean) * (d - f.mean);
    f.spread = std::sqrt(squares / static_cast<double>(intervals.size()));
    f.shortest = *std::min_element(intervals.begin(), intervals.end());
    f.longest = *std::max_element(intervals.begin(), intervals.end());
    // lateness(i) = t(i) - i * period; its slope per reading, scaled to a minute.
    const double n = static_cast<double>(starts.size());
    double si = 0, sl = 0, sii = 0, sil = 0;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const double x = static_cast<double>(i);
        const double lateness = ms(i) - x * period;
        si += x;
        sl += lateness;
        sii += x * x;
        sil += x * lateness;
    }
    const double slope = (n * sil - si * sl) / (n * sii - si * si);
    f.driftPerMinute = slope * (60000.0 / period);
    return f;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;

    ScriptedDesktop desktop;
    SimProcess sim(QStringLiteral(KORAVIN_SIM_PROGRAM));
    if (!sim.Start(
            {QStringLiteral("COM3:1@115200,even,1"), QStringLiteral("COM4:2@9600,even,1")})) {
        std::fprintf(stderr, "koravin-sim did not start\n");
        return 1;
    }
    TimedPorts ports;
    std::printf("cyclic reading on a pty, %d s per period, registers 4..76\n", seconds);
    std::printf("%6s %8s %9s %11s %9s %9s %9s %10s %13s %11s\n", "baud", "set ms", "readings",
                "mean ms", "off %", "spread ms", "min ms", "max ms", "drift ms/min", "unanswered");
    struct Run {
        int com, slave, baudRate;
        const char* period;
    };
    for (const Run run :
         {Run{3, 1, 115200, "100"}, Run{3, 1, 115200, "1000"}, Run{4, 2, 9600, "333"}}) {
        QProgressBar mainProgress;
        DeviceWindowRequest request;
        request.device = {run.slave, run.com, run.baudRate, ParityCode::Even, StopBitsCode::One};
        RegisterWindow window(request, &mainProgress);
        if (!OpenForBenchmark(window)) {
            std::fprintf(stderr, "the device at %d baud did not answer the opening\n",
                         run.baudRate);
            return 1;
        }
        window.show();
        window.findChild<QCheckBox*>(QStringLiteral("cyclicCheck"))->setChecked(true);
        auto* periodEdit = window.findChild<QLineEdit*>(QStringLiteral("periodEdit"));
        periodEdit->setText(QString::fromLatin1(run.period)); // each rate's shortest, and 1000
        ports.Take();
        window.OnReadButton();
        RunEventsFor(seconds * 1000LL);
        window.OnReadButton();
        const double set = periodEdit->text().toDouble();
        const Figures f = Measure(ports.Take(), set);
        int unanswered = 0;
        for (int row = 0; row < window.RegisterList().rowCount(); ++row)
            unanswered += !window.RegisterList().CellText(row, 2).isEmpty();
        std::printf("%6d %8.0f %9zu %11.3f %+9.3f %9.3f %9.3f %10.3f %+13.3f %11d\n", run.baudRate,
                    set, f.readings, f.mean, 100.0 * (f.mean - set) / set, f.spread, f.shortest,
                    f.longest, f.driftPerMinute, unanswered);
    }
    if (!desktop.boxes.empty())
        std::printf("the port failed\n");
    return desktop.boxes.empty() ? 0 : 1;
}
