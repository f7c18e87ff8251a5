#include "app/images.h"
#include "app/main_window.h"

#include <QApplication>

#if __has_include("device/register_window_opener.h")
#include "device/register_window_opener.h"
#define KORAVIN_HAS_REGISTER_WINDOW 1
#endif

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KORAVIN Modbus"));
    // Message boxes have no owner window; they take the application's icon.
    QApplication::setWindowIcon(koravin::ApplicationIcon());

#ifdef KORAVIN_HAS_REGISTER_WINDOW
    koravin::DeviceWindowOpener openDeviceWindow = koravin::OpenRegisterWindow;
#else
    // Without the register window a double click on a device opens nothing.
    koravin::DeviceWindowOpener openDeviceWindow = [](const koravin::DeviceWindowRequest&,
                                                      QProgressBar*, QWidget*) { return 0; };
#endif
    koravin::MainWindow window(openDeviceWindow);
    window.exec();
    return 0;
}
