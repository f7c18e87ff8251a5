// The extended scan's pace, run by hand (build/bench/app/bench_extended_scan):
//  1. one full row (9600 baud, addresses 1..248, even parity, one stop bit) against koravin-sim's
//     demo bus on a pseudo-terminal with real waits: the wall time from the confirmation to the
//     end message against the sum of the fixed waits the scan made in the same run;
//  2. "Abbrechen" during the 4800 row of the whole matrix on the pty: the time until the end
//     message, against one probe's wait there (100 ms);
//  3. the whole matrix, everything ticked, on the in-process bus with the virtual clock: the bus
//     time it stands for beside the dialog's estimate (09:20).
#include "tests/app/sim_process.h"

#include "app/device_list_model.h"
#include "app/extended_scan_dialog.h"
#include "app/message_service.h"
#include "app/texts.h"

#include "link/line_settings.h"
#include "link/wait.h"
#include "tools/sim/simulated_ports.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace koravin;
using Clock = std::chrono::steady_clock;

// Answers every box with OK and notes when each came.
class TimedDesktop final : public DesktopServices {
public:
    TimedDesktop() : m_previous(SetDesktopServices(this)) {}
    ~TimedDesktop() override { SetDesktopServices(m_previous); }
    int ShowMessage(const QString& text, const QString&, unsigned) override {
        texts.push_back(text);
        times.push_back(Clock::now());
        return MessageResult::Ok;
    }
    QString GetSaveFileName(QWidget*, const FileDialogRequest&) override { return {}; }
    QString GetOpenFileName(QWidget*, const FileDialogRequest&) override { return {}; }
    bool OpenUrl(const QUrl&) override { return false; }
    ProgramStart StartDetached(const QString&, const QStringList&, const QString&) override {
        return {false, {}};
    }

    std::vector<QString> texts;
    std::vector<Clock::time_point> times;

private:
    DesktopServices* m_previous;
};

// Real sleeps, summed as asked for and as slept, with the start of the first and the end of the
// last. Only the bus thread waits while the scan runs; the GUI thread reads them after its end.
struct MeasuredWaits {
    long long asked = 0; // microseconds
    long long slept = 0;
    Clock::time_point first;
    Clock::time_point last;

    WaitFunction Function() {
        return [this](std::chrono::milliseconds duration) {
            const auto start = Clock::now();
            std::this_thread::sleep_for(duration);
            const auto end = Clock::now();
            if (asked == 0)
                first = start;
            last = end;
            asked += std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
            slept += std::chrono::duration_cast<std::chrono::microseconds>(end - start).count();
        };
    }
};

void Click(ExtendedScanDialog& dialog, const QString& name) {
    dialog.findChild<QAbstractButton*>(name)->click();
}

void RunToEnd(ExtendedScanDialog& dialog) {
    while (dialog.IsScanning())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    SetCurrentLanguage(kUsEnglish);
    TimedDesktop desktop;
    int failures = 0;

    {
        SimProcess sim(QStringLiteral(KORAVIN_SIM_PROGRAM));
        if (!sim.Start()) {
            std::fprintf(stderr, "koravin-sim did not start\n");
            return 1;
        }
        MeasuredWaits waits;
        SetWaitFunction(waits.Function());
        DeviceListModel devices;
        ExtendedScanDialog dialog(devices);
        dialog.show();
        dialog.findChild<QComboBox*>(QStringLiteral("comPortCombo"))->setCurrentIndex(0);

        Click(dialog, QStringLiteral("deselectAllButton"));
        for (const char* name : {"baudBox1", "noParityBox1", "oddBox1", "twoStopBox1"})
            Click(dialog, QString::fromLatin1(name));
        Click(dialog, QStringLiteral("startButton"));
        RunToEnd(dialog);
        const double wall = Seconds(desktop.times.back() - desktop.times.front());
        const double asked = static_cast<double>(waits.asked) / 1e6;
        const double slept = static_cast<double>(waits.slept) / 1e6;
        std::printf("one row on a pty (9600 baud, 1..248, even, 1 stop): %d devices found\n",
                    devices.rowCount());
        std::printf("  wall time %.3f s, fixed waits %.3f s (slept %.3f s), ratio %.4f\n", wall,
                    asked, slept, wall / asked);
        // Where the rest goes: before the first wait (thread, port), between the waits (probes,
        // replies, reports), after the last (port, thread, end message).
        std::printf("  besides sleeping: %.1f ms before the first wait, %.1f ms between waits, "
                    "%.1f ms after the last\n",
                    Seconds(waits.first - desktop.times.front()) * 1e3,
                    (Seconds(waits.last - waits.first) - slept) * 1e3,
                    Seconds(desktop.times.back() - waits.last) * 1e3);
        failures += devices.rowCount() == 0;

        // The whole matrix, stopped after a second of its first row.
        Click(dialog, QStringLiteral("selectAllButton"));
        Click(dialog, QStringLiteral("startButton"));
        Clock::time_point stopAt;
        QTimer::singleShot(1000, &dialog, [&] {
            stopAt = Clock::now();
            Click(dialog, QStringLiteral("cancelButton"));
        });
        RunToEnd(dialog);
        std::printf("Abbrechen during the 4800 row on a pty: end message after %.1f ms "
                    "(one probe waits 100 ms)\n",
                    Seconds(desktop.times.back() - stopAt) * 1e3);
        SetWaitFunction({});
    }

    {
        sim::SimulatedPorts ports;
        sim::Bus& bus = ports.AddBus(3);
        bus.AddDevice(1, {9600, ParityCode::Even, StopBitsCode::One});
        bus.AddDevice(7, {9600, ParityCode::Even, StopBitsCode::One});
        bus.AddDevice(12, {19200, ParityCode::None, StopBitsCode::One});
        bus.AddDevice(33, {9600, ParityCode::Odd, StopBitsCode::Two});
        bus.AddDevice(200, {115200, ParityCode::Odd, StopBitsCode::Two});
        DeviceListModel devices;
        ExtendedScanDialog dialog(devices);
        dialog.show();
        dialog.findChild<QComboBox*>(QStringLiteral("comPortCombo"))->setCurrentIndex(0);
        const QString estimate = dialog.findChild<QLabel*>(QStringLiteral("estimateLabel"))->text();
        const auto start = Clock::now();
        Click(dialog, QStringLiteral("startButton"));
        RunToEnd(dialog);
        const double wall = Seconds(Clock::now() - start);
        const double busTime = static_cast<double>(ports.Elapsed().count()) / 1e6;
        std::printf("whole matrix on the in-process bus: %zu probes, %d devices found\n",
                    bus.RequestLog().size(), devices.rowCount());
        std::printf("  bus time %.3f s (%02d:%02d) beside \"%s\" (560 s); %.3f s wall\n", busTime,
                    static_cast<int>(busTime) / 60, static_cast<int>(busTime) % 60,
                    qPrintable(estimate), wall);
        failures += devices.rowCount() != 5;
    }
    return failures == 0 ? 0 : 1;
}
