// Renders every window of the tool in German and in English to PNG files, without a display:
//   koravin-screenshots OUTDIR        (run with QT_QPA_PLATFORM=offscreen)
#include "app/about_dialog.h"
#include "app/connection_settings_dialog.h"
#include "app/extended_scan_dialog.h"
#include "app/language.h"
#include "app/main_window.h"

#include "device/register_window_screenshot.h"
#include "device/trend_window_screenshot.h"
#include "link/port_provider.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>

#include <functional>
#include <memory>

namespace {

using namespace koravin;

// Two adapters, as a technician's laptop might show them.
class ExamplePorts final : public PortProvider {
public:
    std::unique_ptr<SerialPort> CreatePort() override { return std::make_unique<SerialPort>(); }
    std::vector<PortInfo> ListOpenablePorts() override {
        return {{1, "/dev/ttyS0"}, {33, "/dev/ttyUSB0"}};
    }
};

struct Shot {
    QString name;
    std::function<std::unique_ptr<QWidget>(MainWindow& main)> make;
};

bool Save(QWidget& window, const QString& path) {
    window.show();
    QApplication::processEvents();
    const bool saved = window.grab().save(path);
    window.hide();
    return saved;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots"));
    QDir().mkpath(out.path());
    ExamplePorts ports;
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
    };

    int failures = 0;
    QTextStream log(stdout);
    for (const auto& language :
         {std::pair{QStringLiteral("de"), QLocale(QLocale::German, QLocale::Germany)},
          std::pair{QStringLiteral("en"), QLocale(QLocale::English, QLocale::UnitedKingdom)}}) {
        const QString& suffix = language.first;
        MainWindow main(DeviceWindowOpener{}, language.second);
        main.InsertSampleRows();
        const auto save = [&](QWidget& window, const QString& name) {
            const QString path = out.filePath(QStringLiteral("%1-%2.png").arg(name, suffix));
            if (Save(window, path))
                log << path << Qt::endl;
            else
                ++failures;
        };
        save(main, QStringLiteral("main-window"));
        for (const Shot& shot : shots) {
            auto window = shot.make(main);
            save(*window, shot.name);
        }
    }
    SetPortProvider(nullptr);
    return failures == 0 ? 0 : 1;
}
