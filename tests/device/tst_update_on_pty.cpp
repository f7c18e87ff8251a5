// The firmware update end to end: koravin-sim on pseudo-terminals, the real serial port and
// waits, our ezbl_comm started as a program, and the sample firmware in a folder whose name
// holds blanks, quotes, a semicolon, a dollar sign and an umlaut. From the register window, from
// a "-2" row and from the main menu; the tool beside the firmware is asked about once; the
// window shows the new firmware revision at once and its cyclic reading goes on.
#include "register_window_fixture.h"

#include "../app/modal_driver.h"
#include "../app/sim_process.h"

#include "device/history/register_list_model.h"
#include "device/window/register_window_opener.h"

#include "app/device_list_model.h"
#include "app/main_window.h"
#include "app/texts.h"
#include "tools/update/firmware_file.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace koravin;
using namespace koravin::test;

namespace {

QString FirmwareRevision(QWidget& window) {
    return window.findChild<QTableWidget*>(QStringLiteral("deviceInfoList"))->item(2, 1)->text();
}

QByteArray LastLine(const QUrl& log) {
    QFile file(log.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = file.readAll().split('\n');
    return lines.size() >= 2 ? lines[lines.size() - 2] + '\n' : QByteArray();
}

} // namespace

class UpdateOnPtyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The tools agreed to are remembered in a settings file of the test's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configHome.path()));
        qunsetenv("KORAVIN_FIRMWARE_DIR");
    }

    void updatesFromTheWindowFromAMinusTwoRowAndFromTheMenu() {
        SimProcess sim(QStringLiteral(KORAVIN_SIM_PROGRAM));
        QVERIFY(sim.Start(
            {QStringLiteral("COM4:2@9600,even,1"), QStringLiteral("COM5:3@9600,even,1")}));
        QTemporaryDir top;
        const QString folder = top.filePath(QStringLiteral("fw 'neu' \"x\"; $HOME Übung"));
        QVERIFY(QDir().mkpath(folder));
        const QString sample = folder + QStringLiteral("/KCM-485_2.15.bl2");
        const QString damaged = folder + QStringLiteral("/KCM-485_2.15_damaged.bl2");
        QVERIFY(QFile::copy(QStringLiteral(KORAVIN_FIRMWARE_DIR "/KCM-485_2.15.bl2"), sample));
        QVERIFY(
            QFile::copy(QStringLiteral(KORAVIN_FIRMWARE_DIR "/KCM-485_2.15_damaged.bl2"), damaged));
        QVERIFY(QFile::link(QStringLiteral(KORAVIN_UPDATE_TOOL),
                            folder + QStringLiteral("/ezbl_comm")));
        // A newer firmware than the sample, small so that it loads quickly.
        const QString newer = folder + QStringLiteral("/KCM-485_2.16.bl2");
        {
            QFile file(newer);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const std::string bytes = update::EncodeFirmware({"2.16", std::string(2048, '\x5a')});
            file.write(bytes.data(), qsizetype(bytes.size()));
        }

        ScriptedDesktop desktop;
        desktop.onStart = [](const ScriptedDesktop::Start& start) {
            ProgramCommand command{QFile::encodeName(start.program).toStdString(),
                                   {},
                                   QFile::encodeName(start.workingDirectory).toStdString()};
            for (const QString& argument : start.arguments)
                command.arguments.push_back(QFile::encodeName(argument).toStdString());
            return StartProgramDetached(command);
        };
        MainWindow main(OpenRegisterWindow, QLocale(QLocale::German, QLocale::Germany));
        const QString toolQuestion =
            QString::asprintf(LoadText(10272).toUtf8().constData(),
                              (folder + QStringLiteral("/ezbl_comm\n") +
                               QString::asprintf(LoadText(10273).toUtf8().constData(),
                                                 QFileInfo(QStringLiteral(KORAVIN_UPDATE_TOOL))
                                                     .canonicalFilePath()
                                                     .toUtf8()
                                                     .constData()))
                                  .toUtf8()
                                  .constData());
        main.Devices().InsertAtTop({{2, 4, 9600, ParityCode::Even, StopBitsCode::One}, 1});
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QTableView& list = main.DeviceList();
        const auto doubleClickRow = [&] {
            const QPoint cell = list.visualRect(main.Devices().index(0, 0)).center();
            QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell);
            QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, cell);
        };
        const auto takeMessages = [&] {
            QStringList texts;
            for (const auto& message : desktop.messages)
                texts.append(message.text);
            desktop.messages.clear();
            return texts;
        };

        // 1. The register window, with the damaged firmware: the tool beside it runs once agreed
        //    to, its word in the box, the log shown, and the device marked as left in its update
        //    mode.
        QString revisionBefore;
        WhenModalShows([&](QWidget* modal) {
            auto* window = qobject_cast<RegisterWindow*>(modal);
            QVERIFY(window);
            revisionBefore = FirmwareRevision(*window);
            desktop.openFileNames = {damaged};
            desktop.answers = {MessageResult::Ok, MessageResult::Yes};
            window->findChild<QAction*>(QStringLiteral("actionUpdateFirmware"))->trigger();
            QVERIFY(RegisterWindowBench::Settle(*window));
        });
        doubleClickRow();
        QCOMPARE(revisionBefore, QStringLiteral("2.14"));
        QCOMPARE(takeMessages(),
                 (QStringList{LoadText(10092), toolQuestion,
                              LoadText(10089) + QStringLiteral("\nLog: Firmware file is damaged "
                                                               "(checksum mismatch)\r\n")}));
        QCOMPARE(desktop.openedUrls.size(), std::size_t{1});
        QCOMPARE(desktop.openedUrls[0].toLocalFile().section(QLatin1Char('/'), 0, -2), folder);
        QCOMPARE(main.Devices().Row(0).status, DeviceStatus::InUpdateMode);

        // 2. The "-2" row: straight into the update; the device, still in its bootloader, does
        //    not answer the update command, and the technician says it is in its update mode.
        desktop.openFileNames = {sample};
        desktop.answers = {MessageResult::Ok, MessageResult::Yes};
        doubleClickRow();
        QCOMPARE(takeMessages(), (QStringList{LoadText(10092), LoadText(10094), LoadText(10088)}));
        QCOMPARE(desktop.openedUrls.size(), std::size_t{2});
        QCOMPARE(LastLine(desktop.openedUrls[1]).mid(24),
                 QByteArray("ezbl_comm: Operation completed successfully\r\n"));
        QCOMPARE(main.Devices().Row(0).status, DeviceStatus::Found);

        // 3. Opened again, the window shows the new firmware. An update from it that succeeds
        //    leaves it open with its port, shows the revision the device reports now, and its
        //    cyclic reading goes on and gets answers.
        QString revisionAfter, revisionAfterUpdate;
        QStringList errorCells;
        int resultAfterUpdate = -9;
        bool readingOn = false;
        WhenModalShows([&](QWidget* modal) {
            auto* window = qobject_cast<RegisterWindow*>(modal);
            QVERIFY(window);
            revisionAfter = FirmwareRevision(*window);
            window->findChild<QCheckBox*>(QStringLiteral("cyclicCheck"))->setChecked(true);
            window->OnReadButton();
            QVERIFY(RegisterWindowBench::Settle(*window));
            desktop.openFileNames = {newer};
            window->RunFirmwareUpdate();
            QVERIFY(RegisterWindowBench::Settle(*window));
            resultAfterUpdate = window->result();
            revisionAfterUpdate = FirmwareRevision(*window);
            readingOn = window->IsCyclicReading();
            const int rows = window->RegisterList().rowCount();
            QVERIFY(
                QTest::qWaitFor([&] { return window->RegisterList().rowCount() > rows; }, 5000));
            errorCells.append(window->RegisterList().CellText(0, 2));
            QTest::keyClick(window, Qt::Key_Escape);
        });
        doubleClickRow();
        QCOMPARE(revisionAfter, QStringLiteral("2.15"));
        // Esc asks before it drops the unsaved reading.
        QCOMPARE(takeMessages(), (QStringList{LoadText(10092), LoadText(10088), LoadText(10070)}));
        QCOMPARE(resultAfterUpdate, 0);
        QCOMPARE(revisionAfterUpdate, QStringLiteral("2.16"));
        QVERIFY(readingOn);
        QCOMPARE(errorCells, QStringList{QString()});
        QCOMPARE(main.Devices().Row(0).status, DeviceStatus::Found);

        // 4. The main menu: the connection settings in Update mode, then the update of the
        //    device on COM5, which never enters the list.
        desktop.openFileNames = {sample};
        WhenModalShows([](QWidget* dialog) {
            auto* port = dialog->findChild<QComboBox*>(QStringLiteral("comPortCombo"));
            port->setCurrentIndex(port->findText(QStringLiteral("COM5"), Qt::MatchStartsWith));
            dialog->findChild<QComboBox*>(QStringLiteral("baudRateCombo"))
                ->setCurrentText(QStringLiteral("9600"));
            dialog->findChild<QLineEdit*>(QStringLiteral("slaveFromEdit"))
                ->setText(QStringLiteral("3"));
            dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        });
        main.findChild<QMenuBar*>()->actions().at(0)->menu()->actions().at(0)->trigger();
        QCOMPARE(takeMessages(), (QStringList{LoadText(10092), LoadText(10088)}));
        QCOMPARE(main.Devices().rowCount(), 1);
        QVERIFY(desktop.starts.back().arguments.contains(QStringLiteral("-com=COM5")));
        QVERIFY(desktop.starts.back().arguments.contains(QStringLiteral("-baud=460800")));

        DeviceWindowRequest request;
        request.device = {3, 5, 9600, ParityCode::Even, StopBitsCode::One};
        QString revisionOnCom5;
        WhenModalShows([&](QWidget* modal) {
            revisionOnCom5 = FirmwareRevision(*modal);
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        QCOMPARE(OpenRegisterWindow(request, nullptr, &main).result, 1);
        QCOMPARE(revisionOnCom5, QStringLiteral("2.15"));
        QVERIFY(sim.Stop());
    }

private:
    QTemporaryDir m_configHome;
};

QTEST_MAIN(UpdateOnPtyTest)
#include "tst_update_on_pty.moc"
