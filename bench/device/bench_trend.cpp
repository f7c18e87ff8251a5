// The trend window over a day of readings: the time of a full redraw of a million rows (the whole
// list, a zoomed hour and minute, a series of wheel steps), its parts (decimation, painting), the
// cost of a new reading while the trend follows, of summarising the rows again, and the memory
// the trend holds beside the register list's own, and the cost of deleting rows (one, marked,
// all) with the trend open.
//   QT_QPA_PLATFORM=offscreen bench/device/bench_trend [rows] [width] [height]
#include "device/history/register_list_model.h"
#include "device/trend/register_list_trend_rows.h"
#include "device/trend/trend_decimation.h"
#include "device/trend/trend_plot.h"
#include "device/trend/trend_window.h"

#include "link/register_map.h"

#include "bench/heap_in_use.h"

#include <QApplication>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <time.h>
#include <vector>

using namespace koravin;
using bench::HeapInUse;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::int64_t kStart = 1772438400000;
constexpr std::int64_t kPeriod = 100; // a reading every 100 ms, the shortest cycle

double Milliseconds(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Readings as the simulated devices give them: a drifting, rippling, noisy current, its
// averages, a wandering frequency; one reading in a hundred fails.
RegisterRow Reading(int i) {
    RegisterRow row;
    row.SetTimeMs(kStart + i * kPeriod);
    row.SetSlave(1);
    if (i % 100 == 37) {
        row.SetError(ReplyStatus::NothingReceived);
        return row;
    }
    const double t = i * kPeriod / 1000.0;
    const double noise = static_cast<double>((i * 2654435761U) % 41) - 20;
    const double current = 1200 * (1 + 0.1 * std::sin(2 * std::numbers::pi * t / 1800) +
                                   0.03 * std::sin(2 * std::numbers::pi * t / 0.9)) +
                           noise;
    for (int address = kFirstColumnRegister; address < kRegisterCount; ++address)
        row.SetValue(address, static_cast<std::uint16_t>((i * 7 + address * 131) & 0xFFFF));
    row.SetValue(17, static_cast<std::uint16_t>(current));
    row.SetValue(18, static_cast<std::uint16_t>(current - noise / 3));
    row.SetValue(19, static_cast<std::uint16_t>(current - noise / 2));
    row.SetValue(22,
                 static_cast<std::uint16_t>(5000 + 6 * std::sin(2 * std::numbers::pi * t / 17)));
    return row;
}

QStringList Titles() {
    QStringList titles;
    for (int column = 0; column < kListColumns; ++column)
        titles.append(QString::number(column));
    return titles;
}

// The process' processor time: on a machine shared with other work the wall time also counts
// the waits for a core.
double CpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The calling thread's processor time: the GUI thread's cost of a step, whatever else runs.
double ThreadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Timing {
    double mean = 0;   // wall
    double median = 0; // wall
    double cpu = 0;    // processor time, mean
};

template <typename Step> Timing Measure(int repeats, Step step) {
    Timing timing;
    std::vector<double> walls;
    for (int k = 0; k < repeats; ++k) {
        const Clock::time_point start = Clock::now();
        const double cpuStart = CpuMilliseconds();
        step(k);
        timing.cpu += (CpuMilliseconds() - cpuStart) / repeats;
        walls.push_back(Milliseconds(start));
        timing.mean += walls.back() / repeats;
    }
    std::nth_element(walls.begin(), walls.begin() + repeats / 2, walls.end());
    timing.median = walls[static_cast<std::size_t>(repeats / 2)];
    return timing;
}

void Report(const char* what, const Timing& timing) {
    std::printf("%-48s wall %7.2f ms mean %7.2f median   cpu %7.2f ms\n", what, timing.mean,
                timing.median, timing.cpu);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int width = argc > 2 ? std::atoi(argv[2]) : 1366;
    const int height = argc > 3 ? std::atoi(argv[3]) : 768;

    std::size_t before = HeapInUse();
    RegisterListModel list(Titles());
    for (int i = 0; i < rows; ++i)
        list.InsertReading(Reading(i));
    const std::size_t listBytes = HeapInUse() - before;

    before = HeapInUse();
    Clock::time_point start = Clock::now();
    auto window = std::make_unique<TrendWindow>(list, nullptr);
    window->show(); // first shown within the screen, then given the size measured
    window->resize(width, height);
    app.processEvents();
    TrendPlot& plot = window->Plot();
    plot.repaint();
    const double openMs = Milliseconds(start);
    const std::size_t trendBytes = HeapInUse() - before;

    std::printf("%d rows, window %dx%d, plot area %d px wide\n", rows, width, height,
                plot.PlotArea().width());
    std::printf("%-52s %8.1f MB (%.1f bytes a row)\n", "register list", listBytes / 1e6,
                static_cast<double>(listBytes) / rows);
    std::printf("%-52s %8.2f MB (%.2f %% of the list)\n", "trend window, open and drawn",
                trendBytes / 1e6, 100.0 * trendBytes / listBytes);
    std::printf("%-52s %8.1f ms\n", "opening the trend (summaries and first picture)", openMs);

    const int repeats = 40;
    // A full redraw paints the picture afresh: the view moves by a millisecond each time, as the
    // plot keeps the picture it painted last for as long as nothing in it changes.
    const auto redraw = [&](TrendPlot::Span span) {
        return [&plot, span](int k) {
            plot.ShowSpan({span.begin + k % 2, span.end + k % 2});
            plot.repaint();
        };
    };
    plot.ShowAll();
    Report("full redraw, every row", Measure(repeats, redraw(plot.VisibleSpan())));

    // Decimation alone for the full view, the four default registers, on an index of its own.
    {
        const RegisterListTrendRows source(list);
        TrendIndex index(source);
        for (const int address : TrendWindow::kDefaultRegisters)
            index.AddRegister(address);
        Report("summarising every row (4 registers)", Measure(3, [&](int) {
                   index.Invalidate();
                   index.Synchronize();
               }));
        const TrendColumns columns(*index.OldestTime(), *index.NewestTime() + 1,
                                   plot.PlotArea().width());
        const std::vector<int> registers(std::begin(TrendWindow::kDefaultRegisters),
                                         std::end(TrendWindow::kDefaultRegisters));
        Report("decimating the full view (4 registers)",
               Measure(repeats, [&](int) { index.Decimate(registers, columns); }));
        std::printf("%-52s %8.2f MB\n", "  of which the block summaries",
                    static_cast<double>(index.MemoryUse()) / 1e6);
    }
    const TrendPlot::Span all = plot.VisibleSpan();
    const double newest = all.end;
    plot.ShowSpan({newest - 3600e3, newest});
    Report("full redraw, an hour (36,000 rows)",
           Measure(repeats, redraw({newest - 3600e3, newest})));
    Report("full redraw, a minute (600 rows)", Measure(repeats, redraw({newest - 60e3, newest})));

    // Wheel steps from the whole day down to minutes and back, each a redraw.
    plot.ShowSpan(all);
    const QPoint middle = plot.PlotArea().center();
    Report("zooming: a wheel step and its redraw", Measure(2 * repeats, [&](int k) {
               const int delta = k < repeats ? 120 : -120;
               QWheelEvent wheel(middle, plot.mapToGlobal(middle), {}, QPoint(0, delta),
                                 Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
               QApplication::sendEvent(&plot, &wheel);
               plot.repaint();
           }));

    // A new reading while the trend follows the whole list, as the cyclic reading adds them.
    // A new reading while the trend follows the whole list, as the cyclic reading adds them: the
    // GUI thread's processor time from the insert to the end of the repaint it brings (which
    // comes at the screen's pace), and the wall time of taking it in up to that repaint.
    {
        struct PaintWatch : QObject {
            bool painted = false;
            bool eventFilter(QObject*, QEvent* event) override {
                painted = painted || event->type() == QEvent::Paint;
                return false;
            }
        } watch;
        plot.ShowAll();
        plot.repaint();
        plot.installEventFilter(&watch);
        std::vector<double> cpu;
        double takeIn = 0;
        const int readings = 4 * repeats;
        for (int k = 0; k < readings; ++k) {
            watch.painted = false;
            const double start = ThreadCpuMilliseconds();
            const Clock::time_point wall = Clock::now();
            list.InsertReading(Reading(rows + k));
            app.processEvents();
            takeIn += Milliseconds(wall) / readings;
            while (!watch.painted)
                app.processEvents(QEventLoop::WaitForMoreEvents);
            cpu.push_back(ThreadCpuMilliseconds() - start);
        }
        plot.removeEventFilter(&watch);
        std::sort(cpu.begin(), cpu.end());
        double mean = 0;
        for (const double c : cpu)
            mean += c / readings;
        std::printf("%-48s gui cpu %5.2f ms mean %5.2f median %5.2f max   take-in wall %5.2f ms\n",
                    "a new reading: insert, take in, repaint", mean, cpu[cpu.size() / 2],
                    cpu.back(), takeIn);
    }

    // Deleting rows, with the trend open: the list's own erase, the trend taking the delete in
    // (its block summaries, on an index of its own fed as the window feeds its own), and the
    // window's whole answer to it (summaries and redraw).
    {
        const RegisterListTrendRows source(list);
        TrendIndex index(source);
        for (const int address : TrendWindow::kDefaultRegisters)
            index.AddRegister(address);
        index.Synchronize();
        QObject::connect(
            &list, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
                const int removed = last - first + 1;
                index.RemoveRows(static_cast<std::size_t>(list.rowCount() - 1 - last + removed),
                                 static_cast<std::size_t>(removed));
            });
        const auto deleting = [&](const char* what, int repeats, auto rowsToDelete) {
            Timing erase, summaries, window;
            for (int k = 0; k < repeats; ++k) {
                const std::vector<int> marked = rowsToDelete(k);
                Clock::time_point start = Clock::now();
                double cpu = CpuMilliseconds();
                list.RemoveRows(marked);
                erase.mean += Milliseconds(start) / repeats;
                erase.cpu += (CpuMilliseconds() - cpu) / repeats;
                start = Clock::now();
                cpu = CpuMilliseconds();
                index.Synchronize();
                summaries.mean += Milliseconds(start) / repeats;
                summaries.cpu += (CpuMilliseconds() - cpu) / repeats;
                start = Clock::now();
                cpu = CpuMilliseconds();
                app.processEvents();
                plot.repaint();
                window.mean += Milliseconds(start) / repeats;
                window.cpu += (CpuMilliseconds() - cpu) / repeats;
            }
            const auto report = [&](const char* part, const Timing& timing) {
                std::printf("%-30s %-17s wall %7.2f ms mean          cpu %7.2f ms\n", what, part,
                            timing.mean, timing.cpu);
            };
            report("the list's erase", erase);
            report("the summaries", summaries);
            report("window (+redraw)", window);
        };
        deleting("deleting the newest row", 5, [](int) { return std::vector<int>{0}; });
        deleting("deleting a middle row", 5,
                 [&](int) { return std::vector<int>{list.rowCount() / 2}; });
        deleting("deleting the oldest row", 5,
                 [&](int) { return std::vector<int>{list.rowCount() - 1}; });
        // A hundred marked rows spread over the whole list.
        deleting("deleting 100 marked rows", 3, [&](int) {
            std::vector<int> marked;
            for (int k = 0; k < 100; ++k)
                marked.push_back(k * (list.rowCount() / 100) + 7);
            return marked;
        });
    }
    Report("deleting every row (the window's answer)", Measure(1, [&](int) {
               list.Clear();
               app.processEvents();
               plot.repaint();
           }));
    return 0;
}
