#include "command_line.h"

#include "device/window/register_window_opener.h"

#include "app/images.h"
#include "app/main_window.h"
#include "app/simple_scan.h"

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

int Finish(const koravin::ImmediateExit& exit) {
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
    if (options.scan)
        QTimer::singleShot(0, &window,
                           [&window, scan = *options.scan] { window.Scan().Start(scan); });
    window.exec();
    return 0;
}
