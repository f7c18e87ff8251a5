/*
 * Qt Test cases for ConnectionSettingsDialog in its Normal and Update modes. Each test lists its
 * ports through ListedPorts, often installs a ScriptedDesktop to record message boxes, then builds
 * the dialog. It finds the widgets by object name, drives them directly, and checks what the
 * dialog shows, which boxes came up and what it hands back or stores. The settings file lives
 * under a temporary config home. Before every test, init clears that file and resets the language,
 * so no test sees a port remembered by another.
 */
#include "config_home.h"
#include "enter_key.h"
#include "listed_ports.h"
#include "scripted_desktop.h"

#include "app/connection_settings_dialog.h"
#include "app/settings.h"
#include "app/texts.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace koravin {

// Each private slot runs as one test, and each slot named with _data supplies the rows for the
// slot of the same name.
class ConnectionSettingsDialogTest : public QObject {
    Q_OBJECT

    TemporaryConfigHome m_configHome;

private:
    // Looks a child up by object name. A wrong name stops the whole run with qFatal instead of
    // failing one check, because every later step would dereference the pointer.
    template <typename T> static T* Find(QDialog& dialog, const char* name) {
        T* child = dialog.findChild<T*>(QLatin1String(name));
        if (!child)
            qFatal("no child %s", name);
        return child;
    }

private slots:
    void init() {
        // Every text compared below is the US English one unless a test switches language.
        SetCurrentLanguage(kUsEnglish);
        OpenSettings()->clear(); // no port used before
    }

    // Items read "COMn (device path)" in the listed order, and with two ports none is chosen. The
    // serial settings start at 9600, even parity and one stop bit, while the mark-parity and
    // one-and-a-half-stop-bit choices stay hidden.
    void listsTheOpenablePortsWithTheirDevicesAndSelectsNone() {
        ListedPorts ports({{3, "/dev/ttyS2"}, {12, "/dev/ttyUSB3"}});
        ConnectionSettingsDialog dialog(ConnectionSettingsDialog::Mode::Normal);
        auto* combo = Find<QComboBox>(dialog, "comPortCombo");
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), QStringLiteral("COM3 (/dev/ttyS2)"));
        QCOMPARE(combo->itemText(1), QStringLiteral("COM12 (/dev/ttyUSB3)"));
        QCOMPARE(combo->currentIndex(), -1);
        QCOMPARE(Find<QComboBox>(dialog, "baudRateCombo")->currentText(), QStringLiteral("9600"));
        QVERIFY(Find<QRadioButton>(dialog, "parityEvenRadio")->isChecked());
        QVERIFY(Find<QRadioButton>(dialog, "stopBitsOneRadio")->isChecked());
        QVERIFY(Find<QRadioButton>(dialog, "parityMarkRadio")->isHidden());
        QVERIFY(Find<QRadioButton>(dialog, "stopBitsOneAndHalfRadio")->isHidden());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("connection settings"));
    }

    // With no ports listed, the dialog does not stay open: exec returns Rejected after exactly one
    // box with text 10017, which the empty script answers with OK.
    void withoutPortsSaysSoAndEndsCancelled() {
        ScriptedDesktop desktop;
        ListedPorts ports({});
        ConnectionSettingsDialog dialog(ConnectionSettingsDialog::Mode::Normal);
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QCOMPARE(desktop.boxes.size(), std::size_t{1});
        QCOMPARE(desktop.boxes[0].text, LoadText(10017));
        QCOMPARE(desktop.boxes[0].caption, QStringLiteral("KORAVIN"));
        QCOMPARE(desktop.boxes[0].style, 0x30U);
    }

    // Enter on a focused button presses that button; elsewhere it presses OK.
    void enterPressesTheFocusedButton_data() {
        // Each row gives the mode, the widget holding focus, the one button Enter must click, and
        // whether the dialog is still visible afterwards.
        QTest::addColumn<bool>("updateMode");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<bool>("open"); // afterwards
        // Every focus case is added twice, once per mode, under a name that joins the mode and the
        // focused widget.
        for (const bool update : {false, true}) {
            const char* mode = update ? "update mode, " : "";
            // The lambda returns a pointer to the new row with the mode and focus already
            // streamed, so each caller can dereference it and stream the last two columns.
            const auto row = [&](const char* focus) {
                return &(QTest::newRow(
                             qPrintable(QString::fromLatin1(mode) + QString::fromLatin1(focus)))
                         << update << QString::fromLatin1(focus));
            };
            // OK without a chosen port stays open with its message.
            *row("okButton") << QStringLiteral("okButton") << true;
            *row("defaultsButton") << QStringLiteral("defaultsButton") << true;
            *row("cancelButton") << QStringLiteral("cancelButton") << false;
            *row("slaveFromEdit") << QStringLiteral("okButton") << true;
            *row("comPortCombo") << QStringLiteral("okButton") << true;
        }
    }
    // ClickedByEnter gives the names of the buttons an Enter press clicked, and exactly one is
    // expected. No port is preselected, so only OK shows a box, the refusal for the missing port.
    // Defaults leaves the dialog open and Cancel closes it.
    void enterPressesTheFocusedButton() {
        QFETCH(bool, updateMode);
        QFETCH(QString, focus);
        QFETCH(QString, clicked);
        QFETCH(bool, open);
        ScriptedDesktop desktop;
        ListedPorts ports({{3, "/dev/ttyS2"}, {12, "/dev/ttyUSB3"}}); // none preselected
        ConnectionSettingsDialog dialog(updateMode ? ConnectionSettingsDialog::Mode::Update
                                                   : ConnectionSettingsDialog::Mode::Normal);
        QCOMPARE(ClickedByEnter(dialog, *Find<QWidget>(dialog, qPrintable(focus))),
                 QStringList{clicked});
        QCOMPARE(dialog.isVisible(), open);
        // The comparison yields a bool that converts to 1 for the okButton rows and 0 for the
        // others.
        QCOMPARE(desktop.boxes.size(), std::size_t{clicked == u"okButton"_qs});
    }

    // Each row sets the port and baud indexes (-1 for none) and the two address fields, then gives
    // the text of the expected refusal, or 0 for acceptance.
    void validation_data() {
        QTest::addColumn<bool>("updateMode");
        QTest::addColumn<int>("portIndex");
        QTest::addColumn<int>("baudIndex");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("text"); // 0: accepted

        // A missing port or baud rate is refused with 10019, and bad addresses with 10018. The
        // range 1 to 248 passes, while 0, 249, empty, reversed, negative and beyond-int values
        // fail.
        QTest::newRow("defaults without a port") << false << -1 << 1 << "1"
                                                 << "248" << 10019;
        QTest::newRow("no baud rate") << false << 0 << -1 << "1"
                                      << "248" << 10019;
        QTest::newRow("whole range") << false << 0 << 1 << "1"
                                     << "248" << 0;
        QTest::newRow("one address") << false << 1 << 0 << "17"
                                     << "17" << 0;
        QTest::newRow("first 0") << false << 0 << 1 << "0"
                                 << "248" << 10018;
        QTest::newRow("last 249") << false << 0 << 1 << "1"
                                  << "249" << 10018;
        QTest::newRow("first empty") << false << 0 << 1 << ""
                                     << "248" << 10018;
        QTest::newRow("last empty") << false << 0 << 1 << "1"
                                    << "" << 10018;
        QTest::newRow("first above last") << false << 0 << 1 << "10"
                                          << "9" << 10018;
        QTest::newRow("beyond int") << false << 0 << 1 << "99999999999"
                                    << "248" << 10018;
        QTest::newRow("negative") << false << 0 << 1 << "-5"
                                  << "248" << 10018;
        // A leading space and trailing letters are tolerated here, so " 12ab" to "13" is accepted.
        QTest::newRow("digits before text") << false << 0 << 1 << " 12ab"
                                            << "13" << 0;
        // In Update mode only the first address is typed. 200 passes against the hidden last
        // address of 248, 249 still fails, and a hidden last address below the first fails too.
        QTest::newRow("update: one address") << true << 0 << 1 << "200"
                                             << "248" << 0;
        QTest::newRow("update: address 249") << true << 0 << 1 << "249"
                                             << "248" << 10018;
        QTest::newRow("update: hidden last too low") << true << 0 << 1 << "20"
                                                     << "10" << 10018;
        QTest::newRow("update: no port") << true << -1 << 1 << "1"
                                         << "248" << 10019;
    }

    // The inputs are set, then OK is clicked without exec, and result() is read afterwards.
    void validation() {
        QFETCH(bool, updateMode);
        QFETCH(int, portIndex);
        QFETCH(int, baudIndex);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, text);

        ScriptedDesktop desktop;
        ListedPorts ports({{3, "/dev/ttyS2"}, {12, "/dev/ttyUSB3"}});
        ConnectionSettingsDialog dialog(updateMode ? ConnectionSettingsDialog::Mode::Update
                                                   : ConnectionSettingsDialog::Mode::Normal);
        // Index -1 clears the choice for the rows that leave port or baud rate unset.
        Find<QComboBox>(dialog, "comPortCombo")->setCurrentIndex(portIndex);
        Find<QComboBox>(dialog, "baudRateCombo")->setCurrentIndex(baudIndex);
        Find<QLineEdit>(dialog, "slaveFromEdit")->setText(from);
        Find<QLineEdit>(dialog, "slaveToEdit")->setText(to);
        Find<QPushButton>(dialog, "okButton")->click();

        if (text == 0) {
            QVERIFY(desktop.boxes.empty());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        } else {
            QCOMPARE(desktop.boxes.size(), std::size_t{1});
            QCOMPARE(desktop.boxes[0].text, LoadText(text));
            QCOMPARE(desktop.boxes[0].caption, LoadText(10095));
            QCOMPARE(desktop.boxes[0].style, 0x30U);
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
    }

    // Settings hands back what was chosen: index 1 is COM12, baud index 4 gives 115200, and the
    // addresses, odd parity and two stop bits come back as set.
    void handsBackTheChoiceAsTyped() {
        ScriptedDesktop desktop;
        ListedPorts ports({{3, "/dev/ttyS2"}, {12, "/dev/ttyUSB3"}});
        ConnectionSettingsDialog dialog(ConnectionSettingsDialog::Mode::Normal);
        Find<QComboBox>(dialog, "comPortCombo")->setCurrentIndex(1);
        Find<QComboBox>(dialog, "baudRateCombo")->setCurrentIndex(4);
        Find<QLineEdit>(dialog, "slaveFromEdit")->setText(QStringLiteral("5"));
        Find<QLineEdit>(dialog, "slaveToEdit")->setText(QStringLiteral("40"));
        Find<QRadioButton>(dialog, "parityOddRadio")->setChecked(true);
        Find<QRadioButton>(dialog, "stopBitsTwoRadio")->setChecked(true);
        Find<QPushButton>(dialog, "okButton")->click();

        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const ConnectionSettings& settings = dialog.Settings();
        QCOMPARE(settings.PortNumber(), 12);
        QCOMPARE(settings.BaudRate(), 115200);
        QCOMPARE(settings.FirstAddress(), 5);
        QCOMPARE(settings.LastAddress(), 40);
        QCOMPARE(settings.parity, ParityCode::Odd);
        QCOMPARE(settings.stopBits, StopBitsCode::Two);
    }

    // Each input is first moved off its default, so the values after Defaults prove a reset and
    // not an untouched dialog.
    void standardRestoresEveryDefault() {
        ListedPorts ports({{3, "/dev/ttyS2"}, {12, "/dev/ttyUSB3"}});
        ConnectionSettingsDialog dialog(ConnectionSettingsDialog::Mode::Update);
        Find<QComboBox>(dialog, "comPortCombo")->setCurrentIndex(0);
        Find<QComboBox>(dialog, "baudRateCombo")->setCurrentIndex(0);
        Find<QComboBox>(dialog, "updateBaudRateCombo")->setCurrentIndex(0);
        Find<QLineEdit>(dialog, "slaveFromEdit")->setText(QStringLiteral("7"));
        Find<QLineEdit>(dialog, "slaveToEdit")->setText(QStringLiteral("8"));
        Find<QRadioButton>(dialog, "parityNoneRadio")->setChecked(true);
        Find<QRadioButton>(dialog, "stopBitsTwoRadio")->setChecked(true);

        Find<QPushButton>(dialog, "defaultsButton")->click();

        // With two ports and nothing remembered (init cleared the file), Defaults chooses no port.
        QCOMPARE(Find<QComboBox>(dialog, "comPortCombo")->currentIndex(), -1);
        QCOMPARE(Find<QComboBox>(dialog, "baudRateCombo")->currentText(), QStringLiteral("9600"));
        // Both baud lists still hold five entries, so Defaults changes only the choice.
        QCOMPARE(Find<QComboBox>(dialog, "baudRateCombo")->count(), 5);
        QCOMPARE(Find<QComboBox>(dialog, "updateBaudRateCombo")->currentText(),
                 QStringLiteral("460800"));
        QCOMPARE(Find<QComboBox>(dialog, "updateBaudRateCombo")->count(), 5);
        QCOMPARE(Find<QLineEdit>(dialog, "slaveFromEdit")->text(), QStringLiteral("1"));
        QCOMPARE(Find<QLineEdit>(dialog, "slaveToEdit")->text(), QStringLiteral("248"));
        QVERIFY(Find<QRadioButton>(dialog, "parityEvenRadio")->isChecked());
        QVERIFY(Find<QRadioButton>(dialog, "stopBitsOneRadio")->isChecked());
    }

    // The only port listed is chosen at once; among several, the one last chosen with OK, also
    // in an earlier run, if it is listed; nothing else. "Standard" chooses the same.
    void preselectsTheOnlyPortOrTheLastOneUsed_data() {
        QTest::addColumn<QList<int>>("listed"); // COM numbers
        QTest::addColumn<QVariant>("lastUsed"); // as the settings file holds it; none if invalid
        QTest::addColumn<QString>("preselected");
        // A single listed port wins even over a different remembered one. A remembered port that
        // is not listed, or a stored value that is text rather than a number, selects nothing.
        QTest::newRow("one port") << QList<int>{3} << QVariant() << u"COM3 (/dev/port3)"_qs;
        QTest::newRow("one port, another used last")
            << QList<int>{3} << QVariant(12) << u"COM3 (/dev/port3)"_qs;
        QTest::newRow("two ports") << QList<int>{3, 12} << QVariant() << QString();
        QTest::newRow("two ports, the second used last")
            << QList<int>{3, 12} << QVariant(12) << u"COM12 (/dev/port12)"_qs;
        QTest::newRow("two ports, one not listed used last")
            << QList<int>{3, 12} << QVariant(5) << QString();
        QTest::newRow("two ports, a damaged entry")
            << QList<int>{3, 12} << QVariant(u"COM12"_qs) << QString();
        QTest::newRow("no port") << QList<int>{} << QVariant(3) << QString();
    }
    // lastUsed is written to the settings file before the dialogs are built, and both modes must
    // read the same preselection from it.
    void preselectsTheOnlyPortOrTheLastOneUsed() {
        QFETCH(QList<int>, listed);
        QFETCH(QVariant, lastUsed);
        QFETCH(QString, preselected);
        std::vector<PortInfo> infos;
        for (const int number : listed)
            infos.push_back({number, "/dev/port" + std::to_string(number)});
        ListedPorts ports(infos);
        // An invalid lastUsed writes nothing, leaving the file as init cleared it.
        if (lastUsed.isValid())
            OpenSettings()->setValue(u"connection/lastPort"_qs, lastUsed);

        for (const auto mode :
             {ConnectionSettingsDialog::Mode::Normal, ConnectionSettingsDialog::Mode::Update}) {
            ConnectionSettingsDialog dialog(mode);
            auto* combo = Find<QComboBox>(dialog, "comPortCombo");
            QCOMPARE(combo->currentText(), preselected);
            // With no port listed there is nothing more to check in this mode.
            if (combo->count() == 0)
                continue;
            // The other defaults stay.
            QCOMPARE(Find<QComboBox>(dialog, "baudRateCombo")->currentText(), u"9600"_qs);
            QCOMPARE(Find<QLineEdit>(dialog, "slaveFromEdit")->text(), u"1"_qs);
            if (combo->count() < 2)
                continue;
            // Moves the choice off the preselected port (index -1 goes to 0), so Defaults must
            // choose the preselection again.
            combo->setCurrentIndex(combo->currentIndex() == 0 ? 1 : 0);
            Find<QPushButton>(dialog, "defaultsButton")->click();
            QCOMPARE(combo->currentText(), preselected);
        }
    }

    // OK keeps the port in the settings file for the next run, in either mode; Cancel and a
    // choice refused do not.
    void okRemembersThePortForTheNextRun() {
        ScriptedDesktop desktop;
        ListedPorts ports({{3, "/dev/ttyS2"}, {12, "/dev/ttyUSB3"}, {40, "/dev/ttyUSB7"}});
        // run builds a fresh dialog, returns what that dialog preselected, then sets the port
        // index and first address and clicks OK or Cancel. Each returned preselection therefore
        // shows what the previous runs stored.
        const auto run = [](ConnectionSettingsDialog::Mode mode, int index, const QString& from,
                            bool ok) {
            ConnectionSettingsDialog dialog(mode);
            const QString before = Find<QComboBox>(dialog, "comPortCombo")->currentText();
            Find<QComboBox>(dialog, "comPortCombo")->setCurrentIndex(index);
            Find<QLineEdit>(dialog, "slaveFromEdit")->setText(from);
            Find<QPushButton>(dialog, ok ? "okButton" : "cancelButton")->click();
            return before;
        };
        // Trace: nothing is stored at first, so with three ports nothing is preselected, and OK on
        // COM12 stores 12. Cancel on COM3 keeps 12. OK on COM40 with address 0 is refused and
        // keeps 12. OK in Update mode on COM40 stores 40, which the last run preselects.
        QCOMPARE(run(ConnectionSettingsDialog::Mode::Normal, 1, u"1"_qs, true), QString());
        QCOMPARE(run(ConnectionSettingsDialog::Mode::Normal, 0, u"1"_qs, false),
                 u"COM12 (/dev/ttyUSB3)"_qs);
        QCOMPARE(run(ConnectionSettingsDialog::Mode::Normal, 2, u"0"_qs, true),
                 u"COM12 (/dev/ttyUSB3)"_qs);
        QCOMPARE(desktop.boxes.size(), std::size_t{1}); // the refused address
        QCOMPARE(run(ConnectionSettingsDialog::Mode::Update, 2, u"7"_qs, true),
                 u"COM12 (/dev/ttyUSB3)"_qs);
        QCOMPARE(run(ConnectionSettingsDialog::Mode::Normal, 0, u"1"_qs, false),
                 u"COM40 (/dev/ttyUSB7)"_qs);

        // In the settings file beside the ports folder, where the next run reads it.
        const QString path = OpenSettings()->fileName();
        QVERIFY2(path.startsWith(QDir(m_configHome.Path()).filePath(u"koravin/"_qs)),
                 qPrintable(path));
        // Read through a separate QSettings on that path in ini format, the stored port is 40.
        QSettings file(path, QSettings::IniFormat);
        QCOMPARE(file.value(u"connection/lastPort"_qs).toInt(), 40);
    }

    // Both dialogs are shown so that visibility and geometry are real. German is used to check the
    // mode-specific labels.
    void updateModeAsksForOneAddressAndTwoBaudRates() {
        SetCurrentLanguage(kGerman);
        ListedPorts ports({{3, "/dev/ttyS2"}});
        ConnectionSettingsDialog normal(ConnectionSettingsDialog::Mode::Normal);
        ConnectionSettingsDialog update(ConnectionSettingsDialog::Mode::Update);
        normal.show();
        update.show();
        QVERIFY(QTest::qWaitForWindowExposed(&update));

        QVERIFY(Find<QLineEdit>(normal, "slaveToEdit")->isVisible());
        QVERIFY(!Find<QComboBox>(normal, "updateBaudRateCombo")->isVisible());
        QCOMPARE(Find<QLabel>(normal, "baudRateLabel")->text(), QStringLiteral("Baudrate"));

        QVERIFY(!Find<QLineEdit>(update, "slaveToEdit")->isVisible());
        QVERIFY(!Find<QLabel>(update, "slaveToLabel")->isVisible());
        // The hidden last-address field still holds 248, which the Update validation rows rely on.
        QCOMPARE(Find<QLineEdit>(update, "slaveToEdit")->text(), QStringLiteral("248"));
        auto* slaveLabel = Find<QLabel>(update, "baudRateLabel");
        auto* slaveBaud = Find<QComboBox>(update, "baudRateCombo");
        auto* updateLabel = Find<QLabel>(update, "updateBaudRateLabel");
        auto* updateBaud = Find<QComboBox>(update, "updateBaudRateCombo");
        QVERIFY(updateLabel->isVisible());
        QVERIFY(updateBaud->isVisible());
        QCOMPARE(slaveLabel->text(), QStringLiteral("Slave"));
        QCOMPARE(updateLabel->text(), QStringLiteral("Update"));
        QCOMPARE(slaveBaud->currentText(), QStringLiteral("9600"));
        QCOMPARE(updateBaud->currentText(), QStringLiteral("460800"));
        // One row, read from left to right: Slave, its baud rate, Update, the update baud rate.
        QVERIFY(slaveLabel->geometry().right() < slaveBaud->geometry().left());
        QVERIFY(slaveBaud->geometry().right() < updateLabel->geometry().left());
        QVERIFY(updateLabel->geometry().right() < updateBaud->geometry().left());
        // Both baud lists share one vertical centre, and the row fits within the dialog's width.
        QCOMPARE(slaveBaud->geometry().center().y(), updateBaud->geometry().center().y());
        QVERIFY(updateBaud->geometry().right() <= update.width());
        // Leaves US English behind, as init would set it anyway.
        SetCurrentLanguage(kUsEnglish);
    }
};

} // namespace koravin

// Generates main, which creates the application and runs every private slot as a test, calling
// init before each; the moc file below supplies the class's meta-object code.
QTEST_MAIN(koravin::ConnectionSettingsDialogTest)
#include "tst_connection_settings_dialog.moc"
