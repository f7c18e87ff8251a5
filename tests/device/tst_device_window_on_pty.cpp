// The register window end to end: the main window opens it for a device of koravin-sim on a
// pseudo-terminal, with the real serial port and real waits; its result marks the device's row.
#include "register_window_fixture.h"

#include "../app/modal_driver.h"
#include "../app/sim_process.h"

#include "device/register_list_model.h"
#include "device/register_window_opener.h"

#include "app/device_list_model.h"
#include "app/main_window.h"
#include "app/texts.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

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

        // In the window: read once, move the device to 19200 baud, read again, close with Esc.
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
            window->findChild<QComboBox*>(QStringLiteral("baudRateCombo"))->setCurrentIndex(2);
            window->OnApplyChanges();
            window->OnReadButton();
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
        QCOMPARE(desktop.messages.size(), 1U);
        QCOMPARE(desktop.messages[0].text, LoadText(10062));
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
};

QTEST_MAIN(DeviceWindowOnPtyTest)
#include "tst_device_window_on_pty.moc"
