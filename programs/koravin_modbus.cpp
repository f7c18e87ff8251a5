#include "command_line.h"

#include "device/window/register_window_opener.h"

#include "app/device_list_model.h"
#include "app/images.h"
#include "app/main_window.h"
#include "app/simple_scan.h"

#include "link/line_settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <csignal>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// A program with windows has no console of its own on Windows: --help and --version are
// written to the console of whoever started it, where there is one (a redirected output stays
// as it is).
void UseStartersConsole() {
#ifdef Q_OS_WIN
    if (!GetStdHandle(STD_OUTPUT_HANDLE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
#endif
}

// The device list as --report writes it: "<address> COM<n> <baud> <parity> <stop>" a line.
void WriteReport(const QString& path, const koravin::DeviceListModel& devices) {
    using namespace koravin;
    QByteArray text;
    for (int row = 0; row < devices.rowCount(); ++row) {
        const DeviceEntry& device = devices.Row(row).device;
        const char* parity = device.parity == ParityCode::Even  ? "even"
                             : device.parity == ParityCode::Odd ? "odd"
                                                                : "none";
        text += QStringLiteral("%1 COM%2 %3 %4 %5\n")
                    .arg(device.slaveAddress)
                    .arg(device.portNumber)
                    .arg(device.baudRate)
                    .arg(QLatin1String(parity))
                    .arg(device.stopBits == StopBitsCode::Two ? 2 : 1)
                    .toLatin1();
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        std::fprintf(stderr, "koravin-modbus: cannot write the report %s\n",
                     qPrintable(QDir::toNativeSeparators(path)));
}

int Finish(const koravin::ImmediateExit& exit) {
    UseStartersConsole();
    std::fputs(exit.text.toLocal8Bit().constData(), exit.status == 0 ? stdout : stderr);
    return exit.status;
}

} // namespace

int main(int argc, char* argv[]) {
    // A program reading a recording through a pipe (a live view) may end at any time: the
    // write fails (EPIPE) and the recording ends, the tool goes on. Started programs get the
    // default back (bus/program_start).
    std::signal(SIGPIPE, SIG_IGN);
    // --help, --version and a bad command line are answered before the GUI starts, so they need
    // no display; only an option unknown here waits for QApplication, which may know it.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (const auto verdict = koravin::ParseCommandLine(arguments);
        std::holds_alternative<koravin::ImmediateExit>(verdict) &&
        !std::get<koravin::ImmediateExit>(verdict).unknownOption)
        return Finish(std::get<koravin::ImmediateExit>(verdict));

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KORAVIN Modbus"));
    QApplication::setApplicationVersion(QStringLiteral(KORAVIN_VERSION));
    // Wayland compositors and task bars find the desktop entry, and with it the icon, by this.
    QGuiApplication::setDesktopFileName(QStringLiteral(KORAVIN_APP_ID));
    // Message boxes have no owner window; they take the application's icon.
    QApplication::setWindowIcon(koravin::ApplicationIcon());

    const auto verdict = koravin::ParseCommandLine(QApplication::arguments());
    if (const auto* exit = std::get_if<koravin::ImmediateExit>(&verdict))
        return Finish(*exit);
    const auto& options = std::get<koravin::StartOptions>(verdict);
    koravin::ApplyToEnvironment(options);

    // The main window opens a device's register window through this seam; tests pass a fake.
    koravin::MainWindow window(koravin::OpenRegisterWindow,
                               options.language.value_or(QLocale::system()));
    if (options.reportFile)
        QObject::connect(
            &window.Scan(), &koravin::SimpleScan::finished, &window,
            [&window, path = *options.reportFile] { WriteReport(path, window.Devices()); },
            Qt::SingleShotConnection);
    if (options.scan)
        QTimer::singleShot(0, &window,
                           [&window, scan = *options.scan] { window.Scan().Start(scan); });
    window.exec();
    return 0;
}
