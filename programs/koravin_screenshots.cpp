// Renders every window of the tool in German and in English to PNG files, without a display:
//   koravin-screenshots [--screen WIDTHxHEIGHT] OUTDIR     (run with QT_QPA_PLATFORM=offscreen)
// The windows open as on a screen of that size (default 1920x1080); with --screen each file
// shows the whole screen, so that one sees whether a window fits it.
#include "register_window_screenshot.h"
#include "trend_window_screenshot.h"

#include "app/about_dialog.h"
#include "app/connection_settings_dialog.h"
#include "app/extended_scan_dialog.h"
#include "app/language.h"
#include "app/main_window.h"
#include "app/monitor/traffic_monitor_screenshot.h"
#include "link/port_provider.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QScreen>
#include <QTemporaryFile>
#include <QTextStream>

#include <functional>
#include <memory>

namespace {

using namespace koravin;

// Two adapters, as a technician's laptop might show them.
class ExamplePorts final : public PortProvider {
public:
    // The ports are only listed, for the dialogs to show, and never opened.
    std::unique_ptr<SerialPort> CreatePort() override { return std::make_unique<SerialPort>(); }
    std::vector<PortInfo> ListOpenablePorts() override {
        return {{1, "/dev/ttyS0"}, {33, "/dev/ttyUSB0"}};
    }
};

// name becomes the stem of the PNG file; make builds the window with the current language's main
// window as its parent.
struct Shot {
    QString name;
    std::function<std::unique_ptr<QWidget>(MainWindow& main)> make;
};

// Returns false only when the PNG cannot be written; the caller counts that as a failure.
bool Save(QWidget& window, const QString& path, bool wholeScreen) {
    window.show();
    // The layout requests the showing posted, delivered before the picture is taken.
    QCoreApplication::sendPostedEvents();
    QPixmap shot = window.grab();
    if (wholeScreen) {
        // The window where it opened on an empty screen.
        const QRect screen = window.screen()->geometry();
        // The whole screen is drawn in dark grey, and the window is drawn at its offset from the
        // screen's origin. A window at (400,300) on a screen at (0,0) lands at (400,300).
        QPixmap whole(screen.size());
        whole.fill(Qt::darkGray);
        QPainter(&whole).drawPixmap(window.geometry().topLeft() - screen.topLeft(), shot);
        shot = whole;
    }
    // Hidden again so that the next window opens on an empty screen.
    window.hide();
    return shot.save(path);
}

// The offscreen platform's screen, from a configuration file that must exist until the
// application has started. Returns false for a size that is not WIDTHxHEIGHT.
bool ConfigureOffscreenScreen(const QString& size, QTemporaryFile& config) {
    // "1366x768" gives two parts that are both numbers. "1366x768x2" has three parts, and "abc"
    // leaves heightOk false; both are rejected, as is anything under 320x200.
    const QStringList parts = size.split(QLatin1Char('x'));
    bool widthOk = false;
    bool heightOk = false;
    const int width = parts.value(0).toInt(&widthOk);
    const int height = parts.value(1).toInt(&heightOk);
    if (parts.size() != 2 || !widthOk || !heightOk || width < 320 || height < 200)
        return false;
    const QString platform = QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"));
    if (!platform.isEmpty() && platform != u"offscreen")
        return true; // another platform has its own screens
    // Sets 96 dpi and a device pixel ratio of 1, so the window's logical size equals the PNG's
    // pixel size.
    const QJsonObject screen{{QStringLiteral("name"), QStringLiteral("screen")},
                             {QStringLiteral("x"), 0},
                             {QStringLiteral("y"), 0},
                             {QStringLiteral("width"), width},
                             {QStringLiteral("height"), height},
                             {QStringLiteral("logicalDpi"), 96},
                             {QStringLiteral("logicalBaseDpi"), 96},
                             {QStringLiteral("dpr"), 1}};
    const QJsonObject root{{QStringLiteral("screens"), QJsonArray{screen}}};
    // The flush puts the JSON on disk while the file stays open; QApplication reads it by name.
    if (!config.open() || config.write(QJsonDocument(root).toJson()) < 0 || !config.flush())
        return false;
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    return true;
}

} // namespace

// Every argument that is not "--screen" followed by a value becomes the output folder, and the
// last one wins. A trailing "--screen" with no value is taken as the folder name.
int main(int argc, char* argv[]) {
    QString screenSize = QStringLiteral("1920x1080");
    bool wholeScreen = false;
    QString outDir = QStringLiteral("screenshots");
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == u"--screen" && i + 1 < argc) {
            screenSize = QString::fromLocal8Bit(argv[++i]);
            wholeScreen = true;
        } else {
            outDir = argument;
        }
    }
    // screenConfig is declared before the application so that it outlives it; the XXXXXX part
    // becomes a unique name.
    QTemporaryFile screenConfig(QDir::tempPath() + QStringLiteral("/koravin-screen-XXXXXX.json"));
    if (!ConfigureOffscreenScreen(screenSize, screenConfig)) {
        QTextStream(stderr) << "koravin-screenshots: the screen size is WIDTHxHEIGHT, e.g. "
                               "1366x768\n";
        return 2;
    }
    QApplication application(argc, argv);
    const QDir out(outDir);
    // The result is not checked; a folder that cannot be made shows up later as failed saves.
    QDir().mkpath(out.path());
    ExamplePorts ports;
    // Installed before any dialog lists ports, and removed at the end before ports goes out of
    // scope.
    SetPortProvider(&ports);

    std::vector<Shot> shots = {
        {QStringLiteral("connection-settings"),
         [](MainWindow& main) {
             return std::make_unique<ConnectionSettingsDialog>(
                 ConnectionSettingsDialog::Mode::Normal, &main);
         }},
        {QStringLiteral("connection-settings-update"),
         [](MainWindow& main) {
             return std::make_unique<ConnectionSettingsDialog>(
                 ConnectionSettingsDialog::Mode::Update, &main);
         }},
        {QStringLiteral("extended-scan"),
         [](MainWindow& main) {
             return std::make_unique<ExtendedScanDialog>(main.Devices(), &main);
         }},
        {QStringLiteral("about"),
         [](MainWindow& main) { return std::make_unique<AboutDialog>(&main); }},
        {QStringLiteral("register-window"),
         [](MainWindow& main) { return MakeRegisterWindowForScreenshot(&main); }},
        {QStringLiteral("trend"),
         [](MainWindow& main) { return MakeTrendWindowForScreenshot(&main); }},
        {QStringLiteral("traffic"),
         [](MainWindow& main) { return MakeTrafficMonitorForScreenshot(&main); }},
    };

    int failures = 0;
    QTextStream log(stdout);
    for (const auto& language :
         {std::pair{QStringLiteral("de"), QLocale(QLocale::German, QLocale::Germany)},
          std::pair{QStringLiteral("en"), QLocale(QLocale::English, QLocale::UnitedKingdom)}}) {
        const QString& suffix = language.first;
        // A new main window is built for each language, so it and every window parented to it are
        // made in that language.
        MainWindow main(DeviceWindowOpener{}, language.second);
        main.InsertSampleRows();
        const auto save = [&](QWidget& window, const QString& name) {
            // For example, "about-de.png" in the output folder.
            const QString path = out.filePath(QStringLiteral("%1-%2.png").arg(name, suffix));
            if (Save(window, path, wholeScreen))
                log << path << Qt::endl;
            else
                ++failures;
        };
        save(main, QStringLiteral("main-window"));
        for (const Shot& shot : shots) {
            // Each window is destroyed at the end of its pass, before the next one is made and
            // before main.
            auto window = shot.make(main);
            save(*window, shot.name);
        }
    }
    SetPortProvider(nullptr);
    // Exit status 1 if any picture could not be saved.
    return failures == 0 ? 0 : 1;
}
