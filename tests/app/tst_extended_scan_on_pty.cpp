// The extended scan end to end: the real serial port, real waits on the worker's thread, and
// koravin-sim on a pseudo-terminal.
#include "scripted_desktop.h"
#include "sim_process.h"

#include "app/device_list_model.h"
#include "app/extended_scan_dialog.h"
#include "app/texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace koravin {

using namespace Qt::Literals::StringLiterals;

namespace {

QStringList Rows(const DeviceListModel& model) {
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = DeviceListModel::SlaveAddress; column <= DeviceListModel::StopBits;
             ++column)
            cells << model.index(row, column).data().toString();
        rows << cells.join(QLatin1Char(' '));
    }
    return rows;
}

} // namespace

class ExtendedScanOnPtyTest : public QObject {
    Q_OBJECT

private slots:
    void findsEachDeviceAtItsSettingsAndStopsWhenAsked() {
        SetCurrentLanguage(kUsEnglish);
        ScriptedDesktop desktop;
        SimProcess sim(QStringLiteral(KORAVIN_SIM_PROGRAM));
        QVERIFY(sim.Start({u"COM5:3@9600,even,1"_qs, u"COM5:6@9600,odd,2"_qs,
                           u"COM5:9@19200,none,1"_qs, u"COM5:4@115200,odd,1"_qs}));
        DeviceListModel devices;
        ExtendedScanDialog dialog(devices);
        dialog.show();
        const auto child = [&](const QString& name) {
            auto* widget = dialog.findChild<QWidget*>(name);
            if (!widget)
                qFatal("no widget %s", qPrintable(name));
            return widget;
        };
        const auto click = [&](const QString& name) {
            qobject_cast<QAbstractButton*>(child(name))->click();
        };
        auto* ports = qobject_cast<QComboBox*>(child(u"comPortCombo"_qs));
        QCOMPARE(ports->count(), 1);
        QVERIFY(ports->itemText(0).startsWith(u"COM5 (/dev/"_qs));
        ports->setCurrentIndex(0);

        // 9600 with everything, 19200 with even and no parity and one stop bit, addresses 1..10.
        click(u"deselectAllButton"_qs);
        for (const int row : {1, 2}) {
            click(u"baudBox%1"_qs.arg(row));
            qobject_cast<QLineEdit*>(child(u"toEdit%1"_qs.arg(row)))->setText(u"10"_qs);
        }
        click(u"oddBox2"_qs);
        click(u"twoStopBox2"_qs);
        click(u"startButton"_qs);
        QVERIFY(dialog.IsScanning());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.IsScanning(), 30000);

        // A pty cannot tell even from no parity: such devices answer in both passes.
        QCOMPARE(Rows(devices),
                 QStringList({u"9 5 19200 no 1"_qs, u"9 5 19200 even 1"_qs, u"6 5 9600 odd 2"_qs,
                              u"3 5 9600 no 1"_qs, u"3 5 9600 even 1"_qs}));
        QCOMPARE(desktop.boxes.back().text, u"5 device/s found"_qs);

        // The whole matrix, stopped early in the first row: nothing more is found, the end
        // follows, and the dialog stays open.
        click(u"selectAllButton"_qs);
        click(u"startButton"_qs);
        QVERIFY(dialog.IsScanning());
        QTRY_VERIFY(qobject_cast<QProgressBar*>(child(u"progressBar0"_qs))->value() > 0);
        click(u"cancelButton"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.IsScanning(), 5000);
        QCOMPARE(devices.rowCount(), 5);
        QCOMPARE(desktop.boxes.back().text, LoadText(10100));
        QVERIFY(dialog.isVisible());
        QVERIFY(!child(u"progressBar0"_qs)->isEnabled());
        click(u"cancelButton"_qs);
        QVERIFY(!dialog.isVisible());

        QVERIFY(sim.Stop());
    }
};

} // namespace koravin

QTEST_MAIN(koravin::ExtendedScanOnPtyTest)
#include "tst_extended_scan_on_pty.moc"
