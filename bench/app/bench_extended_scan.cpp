// The extended scan's pace, run by hand (build/bench/app/bench_extended_scan):
//  1. one full row (9600 baud, addresses 1..248, even parity, one stop bit) against koravin-sim's
//     demo bus on a pseudo-terminal with real waits: the time from the first probe's write to the
//     last one's against the fixed waits between them, and the wall time from the confirmation
//     to the end message against all the fixed waits of the row;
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
#include "link/port_provider.h"
#include "link/wait.h"
#include "tools/sim/simulated_ports.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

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

// Real ports that note when each request is written (on the bus's thread), so that the probes'
// pace is measured with the program's own waits.
class TimedPorts final : public PortProvider {
public:
    TimedPorts() : m_previous(SetPortProvider(this)) {}
    ~TimedPorts() override { SetPortProvider(m_previous); }
    std::unique_ptr<SerialPort> CreatePort() override;
    std::vector<PortInfo> ListOpenablePorts() override {
        return SystemPortProvider().ListOpenablePorts();
    }
    void Note() {
        const std::lock_guard lock(m_mutex);
        m_writes.push_back(Clock::now());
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
        m_owner.Note();
        SerialPort::Write(frame);
    }

private:
    TimedPorts& m_owner;
};

std::unique_ptr<SerialPort> TimedPorts::CreatePort() {
    return std::make_unique<TimedPort>(*this);
}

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
        TimedPorts ports;
        DeviceListModel devices;
        ExtendedScanDialog dialog(devices);
        dialog.show();
        dialog.findChild<QComboBox*>(QStringLiteral("comPortCombo"))->setCurrentIndex(0);

        Click(dialog, QStringLiteral("deselectAllButton"));
        for (const char* name : {"baudBox1", "noParityBox1", "oddBox1", "twoStopBox1"})
            Click(dialog, QString::fromLatin1(name));
        ports.Take();
        Click(dialog, QStringLiteral("startButton"));
        RunToEnd(dialog);
        const std::vector<Clock::time_point> probes = ports.Take();
        constexpr double kProbeWait = 0.050; // at 9600 baud
        const double wall = Seconds(desktop.times.back() - desktop.times.front());
        const double waits = kProbeWait * static_cast<double>(probes.size());
        std::printf("one row on a pty (9600 baud, 1..248, even, 1 stop): %d devices found\n",
                    devices.rowCount());
        if (probes.size() < 2) {
            std::fprintf(stderr, "no probes seen\n");
            return 1;
        }
        const double paced = Seconds(probes.back() - probes.front());
        const double between = kProbeWait * static_cast<double>(probes.size() - 1);
        std::printf("  first to last probe %.4f s for %.3f s of waits (%zu probes), ratio %.4f\n",
                    paced, between, probes.size(), paced / between);
        std::printf("  wall time %.3f s, fixed waits %.3f s, ratio %.4f: %.1f ms before the "
                    "first probe, %.1f ms after the last one's wait\n",
                    wall, waits, wall / waits,
                    Seconds(probes.front() - desktop.times.front()) * 1e3,
                    (Seconds(desktop.times.back() - probes.back()) - kProbeWait) * 1e3);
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
