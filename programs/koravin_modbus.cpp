#include "app/gui_thread_wait.h"
#include "app/images.h"
#include "app/main_window.h"
#include "device/register_window_opener.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KORAVIN Modbus"));
    // Message boxes have no owner window; they take the application's icon.
    QApplication::setWindowIcon(koravin::ApplicationIcon());
    // Bus work on the GUI thread keeps the windows painted and drops the input made meanwhile.
    const koravin::GuiThreadWait guiThreadWait;

    // The main window opens a device's register window through this seam; tests pass a fake.
    koravin::MainWindow window(koravin::OpenRegisterWindow);
    window.exec();
    return 0;
}
