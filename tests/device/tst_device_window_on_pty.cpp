// The register window end to end: the main window opens it for a device of koravin-sim on a
// pseudo-terminal, with the real serial port and real waits; its result marks the device's row.
#include "register_window_fixture.h"

#include "../app/modal_driver.h"
#include "../app/sim_process.h"

#include "device/history/register_list_model.h"
#include "device/window/register_window_opener.h"

#include "app/device_list_model.h"
#include "app/main_window.h"
#include "app/serial_error_text.h"
#include "app/texts.h"
#include "link/line_settings.h"
#include "link/serial_port.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace koravin;
using namespace koravin::test;

class DeviceWindowOnPtyTest : public QObject {
    Q_OBJECT

private slots:
    void doubleClickOpensTheDeviceAndTheRowShowsTheResult() {
        SimProcess sim(QStringLiteral(KORAVIN_SIM_PROGRAM));
        QVERIFY(sim.Start({QStringLiteral("COM4:2@9600,even,1")}));
        ScriptedDesktop desktop;
        MainWindow main(OpenRegisterWindow, QLocale(QLocale::German, QLocale::Germany));
        main.Devices().InsertAtTop({{9, 4, 9600, ParityCode::Even, StopBitsCode::One}, 1});
        main.Devices().InsertAtTop({{2, 4, 9600, ParityCode::Even, StopBitsCode::One}, 1});
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));

        // In the window: read once, move the device to 19200 baud, read again, close with Esc
        // (which asks first: the readings were not saved).
        QStringList slaveFields;
        std::vector<QString> errorCells;
        WhenModalShows([&](QWidget* modal) {
            auto* window = qobject_cast<RegisterWindow*>(modal);
            if (!window) {
                modal->close();
                return;
            }
            slaveFields.append(
                window->findChild<QLineEdit*>(QStringLiteral("slaveAddressEdit"))->text());
            window->OnReadButton();
            QVERIFY(RegisterWindowBench::Settle(*window));
            window->findChild<QComboBox*>(QStringLiteral("baudRateCombo"))->setCurrentIndex(2);
            window->OnApplyChanges();
            QVERIFY(RegisterWindowBench::Settle(*window));
            window->OnReadButton();
            QVERIFY(RegisterWindowBench::Settle(*window));
            for (int row = 0; row < window->RegisterList().rowCount(); ++row)
                errorCells.push_back(window->RegisterList().CellText(row, 2));
            QTest::keyClick(window, Qt::Key_Escape);
        });
        QTableView& list = main.DeviceList();
        const QPoint cell = list.visualRect(main.Devices().index(0, 0)).center();
        // A view takes a double click only after the press of a first click on the same row.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell);
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, cell);

        QCOMPARE(slaveFields, QStringList{QStringLiteral("2")});
        QCOMPARE(errorCells, (std::vector<QString>{QString(), QString()}));
        QCOMPARE(desktop.messages.size(), 2U);
        QCOMPARE(desktop.messages[0].text, LoadText(10062));
        QCOMPARE(desktop.messages[1].text, LoadText(10070));
        QCOMPARE(main.Devices().Row(0).status, DeviceStatus::Found);
        QVERIFY(!list.selectionModel()->hasSelection());

        // A device that is not there: the window never shows, the row says -1.
        desktop.messages.clear();
        main.OpenDeviceWindow(1, false);
        QCOMPARE(desktop.messages.size(), 1U);
        QCOMPARE(desktop.messages[0].text, LoadText(10060));
        QCOMPARE(main.Devices().Row(1).status, DeviceStatus::OpenFailed);
        QVERIFY(sim.Stop());
    }

    // koravin-sim is killed during a cyclic reading: the tick that finds the line gone stops the
    // reading and says so once, the rows stay, and nothing of the port is held (descriptor,
    // flock, lock file). Once the simulator runs again, the same window reads on the same COM.
    void killingTheSimulatorDuringACyclicReadingAndStartingItAgain() {
        SimProcess sim(QStringLiteral(KORAVIN_SIM_PROGRAM));
        QVERIFY(sim.Start({QStringLiteral("COM4:2@115200,even,1")}));
        const Pty slave = PtyOf(sim.PortsFolder() + QStringLiteral("/COM4"));
        ScriptedDesktop desktop;
        QProgressBar mainProgress;
        DeviceWindowRequest request;
        request.device = {2, 4, 115200, ParityCode::Even, StopBitsCode::One};
        RegisterWindow window(request, &mainProgress);
        window.StartOpening();
        QTRY_VERIFY_WITH_TIMEOUT(window.IsOpened(), 5000);
        window.show();
        QVERIFY(HoldsPort(slave));

        auto* cyclic = window.findChild<QCheckBox*>(QStringLiteral("cyclicCheck"));
        cyclic->setChecked(true);
        window.findChild<QLineEdit*>(QStringLiteral("periodEdit"))->setText(QStringLiteral("100"));
        window.OnReadButton();
        QTRY_VERIFY_WITH_TIMEOUT(window.RegisterList().rowCount() >= 3, 5000);

        sim.Kill();
        QTRY_VERIFY_WITH_TIMEOUT(!desktop.messages.empty(), 5000);
        const int rows = window.RegisterList().rowCount();
        QVERIFY(!window.IsCyclicReading());
        QCOMPARE(desktop.messages.size(), 1U);
        QCOMPARE(desktop.messages[0].text,
                 SerialErrorText(SerialError(EIO)) + QLatin1Char('\n') + LoadText(10057));
        QVERIFY(!HoldsPort(slave));

        QTest::qWait(300); // no tick runs any more
        QCOMPARE(window.RegisterList().rowCount(), rows);
        QCOMPARE(desktop.messages.size(), 1U);

        // While it is gone, a start is told that the port is not there. (The link it left names
        // a pty number that another program may be given now; an unplugged adapter's device
        // file is gone.)
        QVERIFY(QFile::remove(sim.PortsFolder() + QStringLiteral("/COM4")));
        window.OnReadButton();
        QTRY_COMPARE_WITH_TIMEOUT(desktop.messages.size(), 2U, 5000);
        QCOMPARE(desktop.messages[1].text,
                 SerialErrorText(SerialError(ENOENT)) + QLatin1Char('\n') + LoadText(10057));
        QVERIFY(!window.IsCyclicReading());

        QVERIFY(sim.Start({QStringLiteral("COM4:2@115200,even,1")}));
        window.OnReadButton();
        QTRY_VERIFY_WITH_TIMEOUT(window.RegisterList().rowCount() >= rows + 2, 5000);
        window.OnReadButton();
        QVERIFY(!window.IsCyclicReading());
        QCOMPARE(window.RegisterList().CellText(0, 2), QString());
        QCOMPARE(window.RegisterList().CellText(0, 1), QStringLiteral("2"));
        QCOMPARE(desktop.messages.size(), 2U);
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(window.result(), 1);
        QVERIFY(sim.Stop());
    }

private:
    struct Pty {
        QString path;
        QByteArray file; // as /proc/locks names it: device major and minor in hex, inode
    };
    static Pty PtyOf(const QString& link) {
        Pty pty{QFileInfo(link).symLinkTarget(), {}};
        struct stat status {};
        if (::stat(QFile::encodeName(pty.path).constData(), &status) == 0)
            pty.file = QByteArray::number(major(status.st_dev), 16).rightJustified(2, '0') + ':' +
                       QByteArray::number(minor(status.st_dev), 16).rightJustified(2, '0') + ':' +
                       QByteArray::number(static_cast<qulonglong>(status.st_ino));
        return pty;
    }

    // Whether this process holds the pty in any way: a descriptor, a flock, a lock file.
    static bool HoldsPort(const Pty& pty) {
        bool held = false;
        for (const QFileInfo& fd :
             QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System))
            held = held || fd.symLinkTarget() == pty.path ||
                   fd.symLinkTarget() == pty.path + QStringLiteral(" (deleted)"); // pty gone
        QFile locks(QStringLiteral("/proc/locks"));
        if (locks.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : locks.readAll().split('\n'))
                held = held || (line.contains("FLOCK") && line.contains(" " + pty.file + " "));
        }
        QString lockName = pty.path.mid(5); // below /dev/
        lockName.replace(QLatin1Char('/'), QLatin1Char('_'));
        return held || QFile::exists(QStringLiteral("/var/lock/LCK..") + lockName);
    }
};

QTEST_MAIN(DeviceWindowOnPtyTest)
#include "tst_device_window_on_pty.moc"
