// The simple scan end to end: the real serial port and real waits against koravin-sim on
// pseudo-terminals.
#include "config_home.h"
#include "run_scan.h"
#include "scripted_desktop.h"
#include "sim_process.h"

#include "app/bus_client.h"
#include "app/connection_settings_dialog.h"
#include "app/device_list_model.h"
#include "app/simple_scan.h"

#include "link/line_settings.h"

#include <QComboBox>
#include <QProgressBar>
#include <QtTest>

namespace koravin {

// Each scan against the simulator finds only the device whose line settings match, and the rows
// found build up in one model.
class SimpleScanOnPtyTest : public QObject {
    Q_OBJECT

    TemporaryConfigHome m_configHome; // the connection settings remember the port chosen

private slots:
    // Each argument gives a bus, a slave address and its line settings. COM5 holds three devices
    // that differ in baud or parity; COM6 holds one.
    void findsTheDevicesOfASimulatedBus() {
        ScriptedDesktop desktop;
        SimProcess sim(QStringLiteral(KORAVIN_SIM_PROGRAM));
        QVERIFY(sim.Start(
            {QStringLiteral("COM5:3@9600,even,1"), QStringLiteral("COM5:6@9600,odd,1"),
             QStringLiteral("COM5:9@19200,even,1"), QStringLiteral("COM6:4@9600,even,1")}));

        // The dialog offers the simulator's buses as the ports that can be opened.
        ConnectionSettingsDialog dialog(ConnectionSettingsDialog::Mode::Normal);
        auto* ports = dialog.findChild<QComboBox*>(QStringLiteral("comPortCombo"));
        // One port per simulated bus, listed in order and mapped to a /dev/ device.
        QCOMPARE(ports->count(), 2);
        QVERIFY(ports->itemText(0).startsWith(QStringLiteral("COM5 (/dev/")));
        QVERIFY(ports->itemText(1).startsWith(QStringLiteral("COM6 (/dev/")));

        DeviceListModel devices;
        QProgressBar progress;
        BusClient bus;
        SimpleScan scan(devices, progress, bus);

        // Addresses 1 to 10 on COM5 at 9600/even/1 find only device 3; device 6 is at odd parity.
        QCOMPARE(RunScan(scan, {5, 9600, ParityCode::Even, StopBitsCode::One, 1, 10}), 1);
        QCOMPARE(devices.Row(0).device.slaveAddress, 3);
        QCOMPARE(RunScan(scan, {5, 9600, ParityCode::Odd, StopBitsCode::One, 1, 10}), 1);
        QCOMPARE(devices.Row(0).device.slaveAddress, 6);
        // Addresses 8 to 9 at 19200 find only device 9.
        QCOMPARE(RunScan(scan, {5, 19200, ParityCode::Even, StopBitsCode::One, 8, 9}), 1);
        QCOMPARE(devices.Row(0).device.slaveAddress, 9);
        QCOMPARE(devices.rowCount(), 3);
        QVERIFY(desktop.boxes.empty());

        // Stop reports whether the simulator ended properly.
        QVERIFY(sim.Stop());
    }
};

} // namespace koravin

QTEST_MAIN(koravin::SimpleScanOnPtyTest)
#include "tst_simple_scan_on_pty.moc"
