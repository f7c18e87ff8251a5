// The register window against the simulated bus: opening, closing, reading and writing.
#include "register_window_fixture.h"
#include "tests/app/enter_key.h"

#include "device/history/register_list_model.h"
#include "device/window/register_window_opener.h"
#include "tests/app/modal_driver.h"

#include "app/device_list_model.h"
#include "app/main_window.h"

#include "app/monitor/traffic_monitor_window.h"
#include "app/serial_error_text.h"
#include "app/texts.h"
#include "link/modbus_master.h"
#include "link/serial_port.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include <cerrno>

using namespace koravin;
using namespace koravin::test;

namespace {

// These helpers find controls by object name, so a renamed control in the window breaks the tests
// that use it.
QString Text(QWidget& window, const char* name) {
    return Control<QLineEdit>(window, name)->text();
}
void SetText(QWidget& window, const char* name, const QString& text) {
    Control<QLineEdit>(window, name)->setText(text);
}
int Selection(QWidget& window, const char* name) {
    return Control<QComboBox>(window, name)->currentIndex();
}
// 0 for radio "1", 1 for "2", -1 for none.
int StopBitsRadio(QWidget& window) {
    if (Control<QRadioButton>(window, "stopBits1Radio")->isChecked())
        return 0;
    return Control<QRadioButton>(window, "stopBits2Radio")->isChecked() ? 1 : -1;
}
QString InfoRow(QWidget& window, int row) {
    return Control<QTableWidget>(window, "deviceInfoList")->item(row, 1)->text();
}
// The expected frame is built with the same ModbusMaster builder, so comparisons with the bus log
// are byte for byte.
ByteFrame Request(int slave, int function, int a, int b, const ByteFrame& data = {}) {
    ByteFrame frame;
    ModbusMaster::BuildRequest(frame, slave, function, a, b, 0, data);
    return frame;
}
void ReadOnce(RegisterWindow& window, int start, int count) {
    // The cyclic box is cleared first, so the click makes one single reading and Settle can wait
    // for it to end.
    Control<QCheckBox>(window, "cyclicCheck")->setChecked(false);
    SetText(window, "startAddressEdit", QString::number(start));
    SetText(window, "countEdit", QString::number(count));
    Control<QPushButton>(window, "readButton")->click();
    QVERIFY(RegisterWindowBench::Settle(window));
}
// Every control of the window lies inside its client area and clear of every other one.
void ExpectControlsApart(QWidget& window) {
    // Pending events are processed first, so the layout after a resize or a screen fit is in place
    // before any geometry is read.
    QApplication::processEvents();
    QWidget* client = Control<QWidget>(window, "clientArea");
    std::vector<std::pair<QWidget*, QRect>> controls;
    for (QWidget* widget : client->findChildren<QWidget*>()) {
        QWidget* parent = widget->parentWidget();
        // Only children of the client area or of a group box count. This leaves out the inner
        // parts of composite widgets, such as a table's viewport and headers.
        const bool designed = parent == client || qobject_cast<QGroupBox*>(parent) != nullptr;
        if (designed && widget->isVisible())
            controls.emplace_back(widget, QRect(widget->mapTo(client, QPoint()), widget->size()));
    }
    // Requiring at least 20 controls keeps the check from passing without checking anything if the
    // lookup found no controls.
    QVERIFY(controls.size() >= 20);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto& [widget, area] = controls[i];
        QVERIFY2(client->rect().contains(area), qPrintable(widget->objectName()));
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const auto& [other, otherArea] = controls[j];
            // A group box and a control inside it overlap by design, so pairs where one widget
            // contains the other are skipped.
            if (widget->isAncestorOf(other) || other->isAncestorOf(widget))
                continue;
            QVERIFY2(!area.intersects(otherArea),
                     qPrintable(widget->objectName() + u" overlaps "_qs + other->objectName()));
        }
    }
}

// The errno value is wrapped as a SerialError and turned into the same text the window shows. A
// test then appends the form its operation adds.
QString ExpectedPortFailure(int error) {
    return SerialErrorText(SerialError(static_cast<std::uint32_t>(error)));
}

} // namespace

class RegisterWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetCurrentLanguage(kGerman); }
    // Each test gets a fresh bench, so devices, ports, the log and the desktop's queued answers
    // never carry over between tests.
    void init() { bench = std::make_unique<RegisterWindowBench>(); }
    void cleanup() { bench.reset(); }

    void openingFillsSettingsAndIdentification() {
        // The device answers only at 19200 baud, odd parity and two stop bits, with a factor of 3.
        // The opening must use exactly these settings to reach it.
        bench->Bus().AddDevice(5, {19200, ParityCode::Odd, StopBitsCode::Two}, 3);
        std::vector<int> progress;
        connect(&bench->mainProgress, &QProgressBar::valueChanged, this,
                [&](int value) { progress.push_back(value); });
        auto window = bench->Open(5, 19200, ParityCode::Odd, StopBitsCode::Two);

        QVERIFY(bench->opened);
        QVERIFY(bench->TakeMessages().isEmpty());
        QCOMPARE(Text(*window, "slaveAddressEdit"), QStringLiteral("5"));
        // Index 2 of the baud rate list is 19200, and index 2 of the parity list is odd. The later
        // device list test sets these same indices for these same settings.
        QCOMPARE(Selection(*window, "baudRateCombo"), 2);
        QCOMPARE(Selection(*window, "parityCombo"), 2);
        QCOMPARE(StopBitsRadio(*window), 1);
        QCOMPARE(Text(*window, "factorEdit"), QStringLiteral("3"));
        QCOMPARE(window->ConversionFactor(), 3);
        // At 19200 baud the timing gives a 150 ms response delay and a 250 ms minimum cycle. The
        // baud rate write test expects the same two values.
        QCOMPARE(window->Timing().responseDelay.count(), 150);
        QCOMPARE(window->Timing().minCycleTime.count(), 250);
        QVERIFY(bench->PortHeld());

        // Basic objects in rows 0..2, regular 3..6, extended 6..8 (row 6 written twice).
        QCOMPARE(InfoRow(*window, 0), QStringLiteral("KORAVIN Messtechnik GmbH"));
        QCOMPARE(InfoRow(*window, 3), QStringLiteral("www.koravin.example"));
        QCOMPARE(InfoRow(*window, 6), QStringLiteral("KC21-004896"));
        QCOMPARE(InfoRow(*window, 8), QStringLiteral("BL 1.05"));
        QCOMPARE(Control<QTableWidget>(*window, "deviceInfoList")->item(8, 0)->text(),
                 LoadText(10039));

        // The opening sends one function 3 read of five registers starting at 0, followed by three
        // function 43 requests, one for each identification level filled in above.
        const std::vector<ByteFrame> expected = {
            Request(5, 3, 0, 5),
            [] {
                ByteFrame f;
                ModbusMaster::BuildRequest(f, 5, 43, 1, 0, 0);
                return f;
            }(),
            [] {
                ByteFrame f;
                ModbusMaster::BuildRequest(f, 5, 43, 2, 0, 3);
                return f;
            }(),
            [] {
                ByteFrame f;
                ModbusMaster::BuildRequest(f, 5, 43, 3, 0, 128);
                return f;
            }(),
        };
        QVERIFY(bench->Bus().RequestLog() == expected);
        // The bar steps through 1, 2, 3 and 4, one value per request sent, and then goes back to 1
        // once the opening is done.
        QCOMPARE(progress, (std::vector<int>{1, 2, 3, 4, 1}));
        QVERIFY(!bench->mainProgress.isEnabled());

        // The list starts at register 4, so columns 3..75 cover registers 4..76.
        QCOMPARE(window->RegisterList().columnCount(), 76);
        QCOMPARE(window->RegisterList().Heading(3), QStringLiteral("[4] Wandlerfaktor"));
        QCOMPARE(window->RegisterList().Heading(21), QStringLiteral("[22] Frequenz [Hz]"));
        QCOMPARE(window->RegisterList().Heading(75), QStringLiteral("[76] Ringpuffer[49][mA]"));
        QCOMPARE(window->findChild<QMenuBar*>()->actions()[1]->text(), LoadText(10083));
        QCOMPARE(window->windowTitle(), QStringLiteral("KORAVIN Modbus"));
        QVERIFY(!window->windowIcon().isNull());
    }

    void openingFailures_data() {
        QTest::addColumn<int>("answeringAddress"); // 0: no device
        QTest::addColumn<bool>("identification");
        QTest::addColumn<int>("openError");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("slaveField");
        // The main progress bar as the box shows: a reply's failure follows its reset, a port's
        // failure comes before it.
        QTest::addColumn<bool>("progressShownAtTheBox");
        // The last column tells whether the bar was still enabled at maximum 4 when the box came
        // up, or already reset to disabled at 1.
        QTest::newRow("silent") << 0 << true << 0 << LoadText(10060) << QString() << false;
        // Here the register read is answered but function 43 is refused. The message adds the
        // exception code, and the slave field already shows the address from the first reply.
        QTest::newRow("function 43 rejected")
            << 1 << false << 0 << LoadText(10059) + QStringLiteral(" 0x01") << QStringLiteral("1")
            << false;
        // Opening the port is refused with EACCES, so the message is the port's own text and
        // nothing was read to fill the slave field.
        QTest::newRow("port refused")
            << 1 << true << EACCES << ExpectedPortFailure(EACCES) << QString() << true;
    }
    void openingFailures() {
        QFETCH(int, answeringAddress);
        QFETCH(bool, identification);
        QFETCH(int, openError);
        QFETCH(QString, message);
        QFETCH(QString, slaveField);
        QFETCH(bool, progressShownAtTheBox);
        // Address 0 means no device is added, so every request stays unanswered.
        if (answeringAddress)
            bench->AddDevice(answeringAddress, 9600, ParityCode::Even, StopBitsCode::One,
                             {.identification = identification});
        // An error code of 0 leaves the port able to open. The later tests pass 0 to clear a
        // failure.
        bench->ports.FailOpen(RegisterWindowBench::kCom, openError);
        std::vector<int> progress;
        connect(&bench->mainProgress, &QProgressBar::valueChanged, this,
                [&](int value) { progress.push_back(value); });
        std::vector<std::pair<bool, int>> barAtTheBox; // enabled, maximum
        // The bar's state is recorded at the moment the box appears. This is where the order of
        // reset and message can be seen.
        bench->desktop.onMessage = [&] {
            barAtTheBox.emplace_back(bench->mainProgress.isEnabled(),
                                     bench->mainProgress.maximum());
        };

        auto window = bench->Open(1);
        QVERIFY(!bench->opened);
        // A failed opening ends the window with -1.
        QCOMPARE(window->result(), -1);
        QCOMPARE(barAtTheBox,
                 (std::vector<std::pair<bool, int>>{progressShownAtTheBox ? std::pair{true, 4}
                                                                          : std::pair{false, 1}}));
        QCOMPARE(bench->TakeMessages(), QStringList{message});
        QCOMPARE(bench->desktop.messages.size(), 0U);
        QCOMPARE(Text(*window, "slaveAddressEdit"), slaveField);
        // Whatever the failure, the port is let go and the main bar is disabled and back at
        // maximum 1.
        QVERIFY(bench->PortReleased());
        QVERIFY(!bench->mainProgress.isEnabled());
        QCOMPARE(bench->mainProgress.maximum(), 1);
        // A silent device never moves the bar past its first position.
        if (!answeringAddress)
            QCOMPARE(progress, (std::vector<int>{1}));
    }

    void openingFailureMessageIsAWarningWithTheToolsCaption() {
        // No device was added, so the opening fails and this test only checks the box's caption
        // and style.
        auto window = bench->Open(1);
        QCOMPARE(bench->desktop.messages.size(), 1U);
        QCOMPARE(bench->desktop.messages[0].caption, QStringLiteral("KORAVIN"));
        QCOMPARE(bench->desktop.messages[0].style, MessageStyle::WarningOk);
    }

    // Update-only: the opening runs the firmware update and nothing else (the update's own
    // outcomes are in tst_device_commands).
    void updateOnlyOpeningRunsOnlyTheUpdate_data() {
        QTest::addColumn<bool>("closeAfterUpdate");
        QTest::addColumn<int>("result");
        // A device left in update mode ends the window with -2. Otherwise the window ends with 1.
        QTest::newRow("device left in update mode") << true << -2;
        QTest::newRow("update of a found device") << false << 1;
    }
    void updateOnlyOpeningRunsOnlyTheUpdate() {
        QFETCH(bool, closeAfterUpdate);
        QFETCH(int, result);
        bench->AddDevice(1);
        DeviceWindowRequest request;
        request.device = {1, RegisterWindowBench::kCom, 9600, ParityCode::Even, StopBitsCode::One};
        request.updateOnly = true;
        request.closeAfterUpdate = closeAfterUpdate;
        // The window is built directly from a request, not through the bench's Open, because only
        // the request can carry the update-only and close-after-update flags.
        RegisterWindow window(request, &bench->mainProgress);
        std::vector<int> progress;
        connect(&bench->mainProgress, &QProgressBar::valueChanged, this,
                [&](int value) { progress.push_back(value); });
        // The technician cancels at the firmware dialog, after the update command went out.
        window.StartOpening();
        QVERIFY(RegisterWindowBench::Settle(window));
        QVERIFY(window.HasEnded());
        QVERIFY(!window.IsOpened());
        QCOMPARE(window.result(), result);
        // Two texts are shown, one before and one after the cancelled firmware dialog.
        QCOMPARE(bench->TakeMessages(), (QStringList{LoadText(10092), LoadText(10090)}));
        // The single request is a function 16 write of two registers at 256. No register read and
        // no identification request is sent.
        QVERIFY(bench->Bus().RequestLog() ==
                std::vector<ByteFrame>{Request(1, 16, 256, 2, {0, 1, 0, 1})});
        // Without an opening sequence, the main bar never moves.
        QVERIFY(progress.empty());
        QVERIFY(bench->PortReleased());
        // The controls were never prepared: the window is never shown.
        QCOMPARE(Control<QComboBox>(window, "baudRateCombo")->count(), 0);
        QCOMPARE(Control<QTableWidget>(window, "deviceInfoList")->rowCount(), 0);
    }

    // Every way out asks text 10070 while the list holds readings that were never saved, exactly
    // as Enter always does; an empty list closes at once. A cyclic reading runs meanwhile.
    void closing_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("readings");
        QTest::addColumn<int>("answer"); // to the question, if one is asked
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("result"); // 0: still open
        const QString button = QStringLiteral("close button"), esc = QStringLiteral("Esc"),
                      box = QStringLiteral("close box"), enter = QStringLiteral("Enter");
        QTest::newRow("close button, empty") << button << false << 0 << false << 1;
        QTest::newRow("Esc, empty") << esc << false << 0 << false << 1;
        QTest::newRow("close box, empty") << box << false << 0 << false << 1;
        // Enter asks even with an empty list, so only its rows depend on the answer when the list
        // has no readings.
        QTest::newRow("Enter, empty, OK") << enter << false << MessageResult::Ok << true << 1;
        QTest::newRow("Enter, empty, Cancel")
            << enter << false << MessageResult::Cancel << true << 0;
        for (const QString& way : {button, esc, box, enter}) {
            QTest::addRow("%s, readings, OK", qPrintable(way))
                << way << true << MessageResult::Ok << true << 1;
            QTest::addRow("%s, readings, Cancel", qPrintable(way))
                << way << true << MessageResult::Cancel << true << 0;
        }
    }
    void closing() {
        QFETCH(QString, way);
        QFETCH(bool, readings);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(int, result);
        bench->AddDevice(1);
        auto window = bench->Open(1);
        QVERIFY(bench->opened);
        window->show();
        if (readings)
            ReadOnce(*window, 4, 73);
        QCOMPARE(window->RegisterList().rowCount(), readings ? 1 : 0);
        // The cyclic reading is started and settled before the close. Starting it sends nothing
        // and adds no row, so the row count stays as it was.
        Control<QCheckBox>(*window, "cyclicCheck")->setChecked(true);
        window->OnReadButton();
        QVERIFY(bench->Settle(*window));
        QVERIFY(window->IsCyclicReading());
        // The queued answer is used only if a question comes up. Rows that expect no question
        // never use it.
        bench->desktop.answers.push_back(answer);
        // The focus goes to an edit, because Enter on a focused button would press that button
        // instead of closing.
        Control<QLineEdit>(*window, "countEdit")->setFocus();
        if (way == u"Esc")
            QTest::keyClick(window.get(), Qt::Key_Escape);
        else if (way == u"Enter")
            QTest::keyClick(window.get(), Qt::Key_Return);
        else if (way == u"close box")
            window->close();
        else
            Control<QPushButton>(*window, "closeButton")->click();

        QCOMPARE(bench->desktop.messages.size(), asked ? 1U : 0U);
        if (asked)
            QCOMPARE(bench->desktop.messages[0].style, MessageStyle::WarningOkCancelSecondDefault);
        QCOMPARE(bench->TakeMessages(), asked ? QStringList{LoadText(10070)} : QStringList{});
        QCOMPARE(window->result(), result);
        QCOMPARE(window->isVisible(), result == 0);
        // An open window keeps the port. A closed one has let it go and stopped its cyclic
        // reading.
        QVERIFY(result == 0 ? bench->PortHeld() : bench->PortReleased());
        QCOMPARE(window->IsCyclicReading(), result == 0);
        QCOMPARE(window->RegisterList().rowCount(), readings ? 1 : 0);
    }

    // Enter on a focused button presses that button; elsewhere it asks before closing.
    void enterPressesTheFocusedButton_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("rows");     // in the register list afterwards
        QTest::addColumn<int>("question"); // text of the box shown, 0 for none
        QTest::addColumn<int>("result");   // 0: still open
        // Enter on apply runs the write and shows text 10062. Enter on start adds one row. Enter
        // on close ends the window. Enter in an edit asks the closing question, and the queued
        // Cancel keeps the window open.
        QTest::newRow("apply") << QStringLiteral("applyButton") << 0 << 10062 << 0;
        QTest::newRow("start") << QStringLiteral("readButton") << 1 << 0 << 0;
        QTest::newRow("close") << QStringLiteral("closeButton") << 0 << 0 << 1;
        QTest::newRow("an edit") << QStringLiteral("countEdit") << 0 << 10070 << 0;
    }
    void enterPressesTheFocusedButton() {
        QFETCH(QString, focus);
        QFETCH(int, rows);
        QFETCH(int, question);
        QFETCH(int, result);
        bench->AddDevice(1);
        auto window = bench->Open(1);
        bench->desktop.answers.push_back(MessageResult::Cancel);
        // ClickedByEnter presses Enter with the given widget focused and returns the names of the
        // buttons that were clicked.
        const QStringList clicked =
            ClickedByEnter(*window, *Control<QWidget>(*window, qPrintable(focus)));
        QVERIFY(RegisterWindowBench::Settle(*window));
        // A button is clicked only when the focus was on one, and then it is exactly that button.
        QCOMPARE(clicked, focus.endsWith(u"Button") ? QStringList{focus} : QStringList{});
        QCOMPARE(window->RegisterList().rowCount(), rows);
        QCOMPARE(bench->TakeMessages(), question ? QStringList{LoadText(question)} : QStringList{});
        QCOMPARE(window->result(), result);
        // The focus is where Enter was pressed, ready for the next Enter.
        if (result == 0)
            QCOMPARE(window->focusWidget(), Control<QWidget>(*window, qPrintable(focus)));
    }

    // Esc or Enter while a reading the technician started runs: the reading ends and shows its
    // row first, and then the close goes on as it would have, asking for the new row.
    void aCloseAskedWhileTheBusWorksFollowsOnceItIsDone_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Esc") << int(Qt::Key_Escape);
        QTest::newRow("Enter") << int(Qt::Key_Return);
    }
    void aCloseAskedWhileTheBusWorksFollowsOnceItIsDone() {
        QFETCH(int, key);
        bench->AddDevice(1);
        auto window = bench->Open(1);
        window->show();
        bench->desktop.answers.push_back(MessageResult::Ok);
        Control<QLineEdit>(*window, "countEdit")->setFocus();
        // A single reading is started and the key is pressed while the bus is still busy with it.
        window->OnReadButton();
        QVERIFY(window->IsBusy());
        QTest::keyClick(window.get(), static_cast<Qt::Key>(key));
        // The close does not happen during the key press. It waits until the reading is finished.
        QVERIFY(!window->HasEnded());
        // The wait polls for up to ten seconds until the deferred close has ended the window.
        QVERIFY(QTest::qWaitFor([&] { return window->HasEnded(); }, 10000));
        QCOMPARE(window->RegisterList().rowCount(), 1);
        // The question is asked because the reading that just finished left an unsaved row. OK
        // then closes the window with 1.
        QCOMPARE(bench->TakeMessages(), QStringList{LoadText(10070)});
        QCOMPARE(window->result(), 1);
    }

    // "Datenverkehr" in the menu "Gerät" shows the program's traffic monitor over the modal
    // window, where the technician can use it: the window's modality does not block it.
    void theTrafficMonitorOpensOverTheWindowAndCanBeUsed() {
        bench->AddDevice(1);
        auto window = bench->Open(1);
        window->setWindowModality(Qt::ApplicationModal);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The filter records whether the monitor window ever receives WindowBlocked while the
        // register window is application modal.
        struct BlockedSeen : QObject {
            bool eventFilter(QObject* object, QEvent* event) override {
                if (event->type() == QEvent::WindowBlocked &&
                    qobject_cast<TrafficMonitorWindow*>(object))
                    seen = true;
                return false;
            }
            bool seen = false;
        } blocked;
        qApp->installEventFilter(&blocked);
        auto* action = window->findChild<QAction*>(QStringLiteral("actionShowTraffic"));
        QCOMPARE(action->text(), LoadText(10300));
        action->trigger();
        auto* monitor = window->findChild<TrafficMonitorWindow*>();
        QVERIFY(monitor);
        QVERIFY(QTest::qWaitForWindowExposed(monitor));
        // The monitor is made transient for the register window, which keeps it above that window.
        QCOMPARE(monitor->windowHandle()->transientParent(), window->windowHandle());
        qApp->removeEventFilter(&blocked);
        QVERIFY(!blocked.seen);
        monitor->close();
    }

    void enterQuestionIsAWarningWithCancelAsDefault() {
        bench->AddDevice(1);
        auto window = bench->Open(1);
        bench->desktop.answers.push_back(MessageResult::Cancel);
        // Enter with an empty list still asks the question, with Cancel as the default button.
        QTest::keyClick(window.get(), Qt::Key_Enter);
        QCOMPARE(bench->desktop.messages.size(), 1U);
        QCOMPARE(bench->desktop.messages[0].style, MessageStyle::WarningOkCancelSecondDefault);
    }

    // The window opens inside the screen's available area, the register list giving way, and
    // never becomes so small that its controls overlap or are cut.
    void opensInsideTheScreenWithItsControlsApart_data() {
        // The screen's available area, as a change of the designed window's size or as it is.
        QTest::addColumn<QSize>("change");
        // An empty screen size means the area is derived from the designed size plus the change in
        // that row.
        QTest::addColumn<QSize>("screen");
        QTest::newRow("room to spare") << QSize(400, 400) << QSize();
        QTest::newRow("narrower than designed") << QSize(-300, 400) << QSize();
        QTest::newRow("lower than designed") << QSize(400, -150) << QSize();
        QTest::newRow("1366x768 with a panel") << QSize() << QSize(1366, 728);
        QTest::newRow("smaller than its controls") << QSize() << QSize(640, 480);
    }
    void opensInsideTheScreenWithItsControlsApart() {
        QFETCH(QSize, change);
        QFETCH(QSize, screen);
        bench->AddDevice(1);
        auto window = bench->Open(1);
        // The first fit is to a very large area, so the window starts at its designed size before
        // that size is recorded.
        window->FitToScreen(QRect(0, 0, 4000, 3000));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QWidget* client = Control<QWidget>(*window, "clientArea");
        QWidget* list = Control<QWidget>(*window, "registerList");
        QWidget* apply = Control<QWidget>(*window, "applyButton");
        // The gap to the right of the list must stay fixed, because the list is what shrinks or
        // grows.
        const auto rightGap = [&] { return client->width() - list->geometry().right(); };
        const QSize designed = window->size();
        const int designedRightGap = rightGap();
        const QPoint designedApply = apply->mapTo(window.get(), QPoint());
        if (screen.isEmpty())
            screen = designed + change + QSize(0, 40); // a title bar's room
        // The window fits only with 20 pixels to spare in width and 40 in height. A change of
        // (-300, 400) fails the width test, and (400, -150) fails the height test.
        const bool fits =
            screen.width() >= designed.width() + 20 && screen.height() >= designed.height() + 40;

        window->FitToScreen(QRect(QPoint(), screen));
        QApplication::processEvents();
        const QSize opened = window->size();
        // When the window fits, it opens at exactly its designed size. Otherwise its size changes.
        QCOMPARE(opened == designed, fits);
        QVERIFY(opened.width() >= window->minimumWidth());
        QVERIFY(opened.height() >= window->minimumHeight());
        // The window stays inside the area only when the area can hold its minimum size. With
        // 640x480 it may stay larger than the screen.
        if (screen.width() >= window->minimumWidth() && screen.height() >= window->minimumHeight())
            QVERIFY(opened.width() <= screen.width() && opened.height() <= screen.height());
        // The register list gives way; the left column keeps its place across.
        QCOMPARE(rightGap(), designedRightGap);
        QCOMPARE(apply->mapTo(window.get(), QPoint()).x(), designedApply.x());
        ExpectControlsApart(*window);

        // Shrunk further by the technician, it stops where its controls would meet.
        window->resize(100, 100);
        QCOMPARE(window->size(), window->minimumSize());
        ExpectControlsApart(*window);
    }

    void resizingAboveTheDesignGrowsOnlyTheListAndItsProgressBar() {
        bench->AddDevice(1);
        auto window = bench->Open(1);
        window->FitToScreen(QRect(0, 0, 4000, 3000));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QWidget* list = Control<QWidget>(*window, "registerList");
        QWidget* progress = Control<QWidget>(*window, "exportProgress");
        QWidget* close = Control<QWidget>(*window, "closeButton");
        QWidget* apply = Control<QWidget>(*window, "applyButton");
        QWidget* start = Control<QWidget>(*window, "readButton");
        const QRect listBefore = list->geometry(), progressBefore = progress->geometry(),
                    closeBefore = close->geometry(), applyBefore = apply->geometry(),
                    startBefore = start->geometry();
        // The export bar lies below the list, which is why growing the height moves the bar down
        // instead of growing it.
        QVERIFY(progressBefore.top() > listBefore.bottom());
        window->resize(window->size() + QSize(120, 80));
        // QTRY_COMPARE is used because the new geometry arrives through events. The list takes all
        // 120 pixels of width and all 80 of height.
        QTRY_COMPARE(list->geometry(), listBefore.adjusted(0, 0, 120, 80));
        // The bar moves down 80 pixels and widens by 120. The close button only moves down. Apply
        // and start stay exactly where they were.
        QCOMPARE(progress->geometry(), progressBefore.adjusted(0, 80, 120, 80));
        QCOMPARE(close->geometry(), closeBefore.translated(0, 80));
        QCOMPARE(apply->geometry(), applyBefore);
        QCOMPARE(start->geometry(), startBefore);
    }

    void singleReadingsGoOnTop() {
        sim::Device& device = bench->AddDevice(1);
        auto window = bench->Open(1);
        RegisterListModel& list = window->RegisterList();
        // Register 16 sits in column 15. Changing it between the two readings shows which row is
        // newer.
        device.SetRegister(16, 11);
        window->OnReadButton(); // the default range: registers 4..76
        QVERIFY(bench->Settle(*window));
        device.SetRegister(16, 22);
        window->OnReadButton();
        QVERIFY(bench->Settle(*window));

        QCOMPARE(list.rowCount(), 2);
        QCOMPARE(list.CellText(0, 15), QStringLiteral("22"));
        QCOMPARE(list.CellText(1, 15), QStringLiteral("11"));
        // A full read from 4 to 76 fills every column except column 2, the error column.
        for (int column = 0; column < 76; ++column)
            QCOMPARE(list.CellText(0, column).isEmpty(), column == 2);
        QCOMPARE(list.CellText(0, 1), QStringLiteral("1"));
        QCOMPARE(list.CellText(0, 0), QStringLiteral("2026-03-02 08:00:01"));
        QVERIFY(bench->TakeMessages().isEmpty());
        // The last request is a function 3 read of 73 registers starting at register 4.
        QVERIFY(bench->Bus().RequestLog().back() == Request(1, 3, 4, 73));
    }

    void readingFromZeroRefreshesTheSettingsControls() {
        bench->AddDevice(1);
        auto window = bench->Open(1);
        // Every settings control is set away from the device's values, so the read below can be
        // seen refreshing them.
        SetText(*window, "slaveAddressEdit", QStringLiteral("99"));
        Control<QComboBox>(*window, "baudRateCombo")->setCurrentIndex(4);
        Control<QComboBox>(*window, "parityCombo")->setCurrentIndex(-1);
        Control<QRadioButton>(*window, "stopBits2Radio")->setChecked(true);
        SetText(*window, "factorEdit", QStringLiteral("8"));

        // Registers 0..4 hold the device's settings, so reading them writes the replies back into
        // the controls: address 1, baud index 1, parity index 1, one stop bit and factor 1.
        ReadOnce(*window, 0, 5);
        QCOMPARE(Text(*window, "slaveAddressEdit"), QStringLiteral("1"));
        QCOMPARE(Selection(*window, "baudRateCombo"), 1);
        QCOMPARE(Selection(*window, "parityCombo"), 1);
        QCOMPARE(StopBitsRadio(*window), 0);
        QCOMPARE(Text(*window, "factorEdit"), QStringLiteral("1"));
        const RegisterListModel& list = window->RegisterList();
        QCOMPARE(list.rowCount(), 1);
        // Registers 0..3 have no column, so only the time, the slave address and column 3
        // (register 4) are filled.
        for (int column = 0; column < 76; ++column)
            QCOMPARE(!list.CellText(0, column).isEmpty(),
                     column == 0 || column == 1 || column == 3);
    }

    void exceptionRowShowsTheCodeInRed() {
        bench->AddDevice(1);
        auto window = bench->Open(1);
        ReadOnce(*window, 70, 20); // beyond the device's registers: illegal data address
        const RegisterListModel& list = window->RegisterList();
        // Registers 70..89 reach beyond the device, so the reply is exception 0x02 and the row's
        // error cell shows the text with that code.
        QCOMPARE(list.CellText(0, 2), LoadText(10059) + QStringLiteral(" 0x02"));
        QCOMPARE(list.CellText(0, 1), QString());
        // The row's register cells are shown red. Column 5 is one of them.
        QCOMPARE(list.data(list.index(0, 5), Qt::BackgroundRole).value<QColor>(),
                 QColor(255, 120, 120));
    }

    void errorCellsShowTheirFullText() {
        sim::Device& device = bench->AddDevice(1);
        auto window = bench->Open(1);
        QHeaderView* header = Control<QTableView>(*window, "registerList")->horizontalHeader();
        const RegisterListModel& list = window->RegisterList();
        const QFontMetrics metrics = Control<QTableView>(*window, "registerList")->fontMetrics();
        // A text fits when the error column is wider than the text drawn in the list's font.
        const auto fits = [&](const QString& text) {
            return header->sectionSize(2) > metrics.horizontalAdvance(text);
        };
        const auto toolTip = [&](int row) {
            return list.data(list.index(row, 2), Qt::ToolTipRole).toString();
        };
        QVERIFY(!fits(LoadText(10060))); // narrower than the text at first

        ReadOnce(*window, 4, 5);
        // A row without an error has no tooltip in its error cell.
        QCOMPARE(toolTip(0), QString());
        device.Options().dropReplies = true;
        ReadOnce(*window, 4, 5);
        // The silent reading's row carries its full text as a tooltip, and the error column has
        // widened to fit it.
        QCOMPARE(toolTip(0), LoadText(10060));
        QVERIFY(fits(LoadText(10060)));

        // Narrowed by the technician, it stays so for the same text, and grows for a longer one.
        header->resizeSection(2, 40);
        ReadOnce(*window, 4, 5);
        // The same error text again does not undo the width set by the technician.
        QCOMPARE(header->sectionSize(2), 40);
        device.Options().dropReplies = false;
        ReadOnce(*window, 70, 20);
        const QString exception = LoadText(10059) + QStringLiteral(" 0x02");
        // The exception text is longer, so the column grows for it. The silent row below keeps its
        // own tooltip.
        QCOMPARE(toolTip(0), exception);
        QVERIFY(fits(exception));
        QCOMPARE(toolTip(1), LoadText(10060));
    }

    void cyclePeriodIsKeptWithinItsBounds_data() {
        QTest::addColumn<int>("baudRate");
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("shown");
        // The lower bound depends on the baud rate. At 9600 an entry of 100 is raised to 333, at
        // 4800 an empty entry becomes 500, and at 115200 the value 100 is allowed.
        QTest::newRow("9600") << 9600 << QStringLiteral("100") << QStringLiteral("333");
        QTest::newRow("115200") << 115200 << QStringLiteral("100") << QStringLiteral("100");
        QTest::newRow("empty at 4800") << 4800 << QString() << QStringLiteral("500");
        // The upper bound is 86400000. Anything beyond it is cut down to it, including a number
        // too large for an int.
        QTest::newRow("a day") << 9600 << QStringLiteral("86400000") << QStringLiteral("86400000");
        QTest::newRow("beyond a day")
            << 9600 << QStringLiteral("86400001") << QStringLiteral("86400000");
        QTest::newRow("beyond int")
            << 9600 << QStringLiteral("99999999999999") << QStringLiteral("86400000");
    }
    void cyclePeriodIsKeptWithinItsBounds() {
        QFETCH(int, baudRate);
        QFETCH(QString, entered);
        QFETCH(QString, shown);
        bench->AddDevice(1, static_cast<std::uint32_t>(baudRate));
        auto window = bench->Open(1, static_cast<std::uint32_t>(baudRate));
        SetText(*window, "periodEdit", entered);
        Control<QCheckBox>(*window, "cyclicCheck")->setChecked(true);
        window->OnReadButton();
        QVERIFY(bench->Settle(*window));
        QCOMPARE(Text(*window, "periodEdit"), shown);
        QVERIFY(window->IsCyclicReading());
        // The value written back into the edit is the period the reading actually uses.
        QCOMPARE(window->CyclePeriod().count(), shown.toLongLong());
    }

    void cyclicReadingAddsARowPerTick() {
        sim::Device& device = bench->AddDevice(1, 115200);
        auto window = bench->Open(1, 115200);
        // The requests sent during the opening are counted, so only the requests sent by this test
        // are checked below.
        const std::size_t sentAtOpening = bench->Bus().RequestLog().size();
        // This single reading of registers 16..17 is row 1 of 7 at the end, and it is the request
        // right after the opening's requests.
        ReadOnce(*window, 16, 2);
        Control<QCheckBox>(*window, "cyclicCheck")->setChecked(true);
        // The cyclic reading covers registers 17..19. The edits are changed before starting, while
        // they can still be edited.
        SetText(*window, "startAddressEdit", QStringLiteral("17"));
        SetText(*window, "countEdit", QStringLiteral("3"));
        window->OnReadButton();
        QVERIFY(bench->Settle(*window));
        QCOMPARE(window->RegisterList().rowCount(), 1); // the start sends nothing
        QCOMPARE(Control<QPushButton>(*window, "readButton")->text(), LoadText(10030));
        // While the reading runs, the range, the period, the cyclic box and apply are all
        // disabled.
        for (const char* name :
             {"cyclicCheck", "periodEdit", "startAddressEdit", "countEdit", "applyButton"})
            QVERIFY2(!Control<QWidget>(*window, name)->isEnabled(), name);

        // Each tick adds one row, so the list grows to 4 rows after these three ticks.
        for (int tick = 0; tick < 3; ++tick)
            QVERIFY(bench->Tick(*window));
        // Silent ticks are error rows and the reading goes on.
        device.Options().dropReplies = true;
        QVERIFY(bench->Tick(*window));
        QVERIFY(bench->Tick(*window));
        device.Options().dropReplies = false;
        // The newest row holds what the device answered at the last tick.
        device.SetRegister(17, 4711);
        QVERIFY(bench->Tick(*window));
        // The value is changed after the last tick and then the reading is stopped. Stopping sends
        // no request, so the newest row keeps 4711.
        device.SetRegister(17, 4712);
        window->OnReadButton();
        QVERIFY(bench->Settle(*window));

        const RegisterListModel& list = window->RegisterList();
        QCOMPARE(list.rowCount(), 7);
        const auto& log = bench->Bus().RequestLog();
        // After the opening there are seven requests: the single reading plus six ticks. From the
        // second one on, each reads registers 17..19.
        QCOMPARE(log.size(), sentAtOpening + 7);
        for (std::size_t k = sentAtOpening + 1; k < log.size(); ++k)
            QVERIFY(log[k] == Request(1, 3, 17, 3));
        const QColor red(255, 120, 120), grey(245, 245, 245), white(255, 255, 255);
        // Rows with an error are red. Otherwise the backgrounds alternate by row index, white for
        // even rows and grey for odd ones, so rows 0, 3, 4 and 5 come out white, grey, white and
        // grey.
        const QColor expected[] = {white, red, white, grey, white, grey};
        for (int row = 0; row < 6; ++row) {
            QCOMPARE(list.data(list.index(row, 0), Qt::BackgroundRole).value<QColor>(),
                     expected[row == 1 || row == 2 ? 1 : row]);
            QCOMPARE(list.CellText(row, 2), row == 1 || row == 2 ? LoadText(10060) : QString());
        }
        // Register 17 sits in column 16, and the newest row holds the 4711 answered at the last
        // tick.
        QCOMPARE(list.CellText(0, 16), QStringLiteral("4711"));

        QVERIFY(!window->IsCyclicReading());
        QCOMPARE(Control<QPushButton>(*window, "readButton")->text(), LoadText(10029));
        for (const char* name :
             {"cyclicCheck", "periodEdit", "startAddressEdit", "countEdit", "applyButton"})
            QVERIFY2(Control<QWidget>(*window, name)->isEnabled(), name);
        QVERIFY(bench->TakeMessages().isEmpty());
    }

    // The reading runs on its own clock until it is stopped; a stopped one reads nothing more
    // however much time passes.
    void cyclicReadingRunsOnItsTimerUntilStopped() {
        bench->AddDevice(1, 115200);
        auto window = bench->Open(1, 115200);
        SetText(*window, "periodEdit", QStringLiteral("1000"));
        Control<QCheckBox>(*window, "cyclicCheck")->setChecked(true);
        window->OnReadButton();
        QVERIFY(bench->Settle(*window));
        // Two ticks produce two rows. The 1000 ms period plays no part here because the bench
        // drives the ticks.
        QVERIFY(bench->Tick(*window, 2));
        QCOMPARE(window->RegisterList().rowCount(), 2);
        window->OnReadButton();
        QVERIFY(bench->Settle(*window));
        const std::size_t sent = bench->Bus().RequestLog().size();
        // The bench's clock is advanced by a full period and events are processed. A stopped
        // reading must send nothing and add no row.
        bench->ports.Advance(std::chrono::seconds(1));
        QTest::qWait(100);
        QCOMPARE(window->RegisterList().rowCount(), 2);
        QCOMPARE(bench->Bus().RequestLog().size(), sent);
    }

    void portFailureInATickStopsTheReadingFirst() {
        bench->AddDevice(1);
        auto window = bench->Open(1);
        Control<QCheckBox>(*window, "cyclicCheck")->setChecked(true);
        window->OnReadButton();
        QVERIFY(bench->Settle(*window));
        // The flag records whether the reading was still running when the box appeared. It must
        // already be stopped.
        bool runningDuringBox = true;
        bench->desktop.onMessage = [&] { runningDuringBox = window->IsCyclicReading(); };
        bench->ports.FailOperations(RegisterWindowBench::kCom, EIO);
        QVERIFY(bench->Tick(*window));
        QVERIFY(!runningDuringBox);
        QCOMPARE(bench->TakeMessages(),
                 QStringList{ExpectedPortFailure(EIO) + QStringLiteral("\nCom Port ungültig.")});
        QCOMPARE(window->RegisterList().rowCount(), 0);
        QCOMPARE(Control<QPushButton>(*window, "readButton")->text(), LoadText(10029));
    }

    void portFailureInASingleReading() {
        bench->AddDevice(1);
        auto window = bench->Open(1);
        bench->ports.FailOperations(RegisterWindowBench::kCom, EIO);
        window->OnReadButton();
        QVERIFY(bench->Settle(*window));
        // A failed single reading adds only a newline after the port's text, unlike the writes and
        // the ticks.
        QCOMPARE(bench->TakeMessages(), QStringList{ExpectedPortFailure(EIO) + QLatin1Char('\n')});
        QCOMPARE(window->RegisterList().rowCount(), 0);
    }

    void writingTheFactorOnly() {
        sim::Device& device = bench->AddDevice(1);
        auto window = bench->Open(1);
        SetText(*window, "factorEdit", QStringLiteral("5"));
        Control<QPushButton>(*window, "applyButton")->click();
        QVERIFY(bench->Settle(*window));
        // The whole block of registers 0..4 goes out in one function 16 write. The first four
        // values are 1 and the new factor 5 is last.
        QVERIFY(bench->Bus().RequestLog().back() ==
                Request(1, 16, 0, 5, {0, 1, 0, 1, 0, 1, 0, 1, 0, 5}));
        QCOMPARE(bench->TakeMessages(), QStringList{LoadText(10062)});
        // TakeMessages has emptied the record, so a count of 0 shows that nothing else was shown.
        QCOMPARE(bench->desktop.messages.size(), 0U);
        QCOMPARE(window->ConversionFactor(), 5);
        QCOMPARE(device.ConversionFactor(), 5);
        QVERIFY(bench->PortHeld());
    }

    void writingANewBaudRateFollowsTheDevice() {
        sim::Device& device = bench->AddDevice(1);
        auto window = bench->Open(1);
        // Index 2 is 19200. After a confirmed write the window follows the device to the new rate.
        Control<QComboBox>(*window, "baudRateCombo")->setCurrentIndex(2);
        window->OnApplyChanges();
        QVERIFY(bench->Settle(*window));
        QCOMPARE(bench->TakeMessages(), QStringList{LoadText(10062)});
        QCOMPARE(device.Line().baudRate, 19200U);
        QCOMPARE(window->Device().baudRate, 19200);
        // The timing is recalculated for 19200, giving the same values as an opening at that rate.
        QCOMPARE(window->Timing().responseDelay.count(), 150);
        QCOMPARE(window->Timing().minCycleTime.count(), 250);
        window->OnReadButton(); // heard only at the new rate
        QVERIFY(bench->Settle(*window));
        QCOMPARE(window->RegisterList().CellText(0, 2), QString());
    }

    void writingANewAddressFollowsTheDevice() {
        bench->AddDevice(1);
        auto window = bench->Open(1);
        SetText(*window, "slaveAddressEdit", QStringLiteral("7"));
        window->OnApplyChanges();
        QVERIFY(bench->Settle(*window));
        QCOMPARE(window->Device().slaveAddress, 7);
        window->OnReadButton();
        QVERIFY(bench->Settle(*window));
        // The first byte of a Modbus RTU frame is the slave address, so the next read goes to
        // address 7.
        QCOMPARE(bench->Bus().RequestLog().back()[0], 7);
        QCOMPARE(window->RegisterList().CellText(0, 1), QStringLiteral("7"));
    }

    void refusedWriteRestoresTheControls() {
        sim::Device& device = bench->AddDevice(1, 9600, ParityCode::None, StopBitsCode::Two);
        auto window = bench->Open(1, 9600, ParityCode::None, StopBitsCode::Two);
        // The device stays silent, so the write is never confirmed and every control must go back
        // to the device's settings.
        device.Options().dropReplies = true;
        SetText(*window, "slaveAddressEdit", QStringLiteral("9"));
        Control<QComboBox>(*window, "baudRateCombo")->setCurrentIndex(4);
        Control<QComboBox>(*window, "parityCombo")->setCurrentIndex(2);
        Control<QRadioButton>(*window, "stopBits1Radio")->setChecked(true);
        SetText(*window, "factorEdit", QStringLiteral("4"));
        window->OnApplyChanges();
        QVERIFY(bench->Settle(*window));

        // First the text for no reply is shown, then the write's failure text.
        QCOMPARE(bench->TakeMessages(), (QStringList{LoadText(10060), LoadText(10063)}));
        QCOMPARE(Text(*window, "slaveAddressEdit"), QStringLiteral("1"));
        // The device's settings reappear: baud index 1, parity index 0 for none, and the second
        // stop bits radio.
        QCOMPARE(Selection(*window, "baudRateCombo"), 1);
        QCOMPARE(Selection(*window, "parityCombo"), 0);
        QCOMPARE(StopBitsRadio(*window), 1);
        QCOMPARE(Text(*window, "factorEdit"), QStringLiteral("1"));
        QCOMPARE(window->Device().slaveAddress, 1);
        QVERIFY(bench->PortHeld());
    }

    // An address no device can take is refused before anything is sent; 1..248 go out.
    // After a confirmed write the device list shows the new settings, and the next double click
    // reaches the device.
    void theDeviceListFollowsAConfirmedWrite() {
        bench->AddDevice(1);
        // The main window opens device windows through the real opener, so the register window
        // runs as a modal dialog handled by WhenModalShows.
        MainWindow main(OpenRegisterWindow, QLocale(QLocale::German, QLocale::Germany));
        main.Devices().InsertAtTop(
            {{1, RegisterWindowBench::kCom, 9600, ParityCode::Even, StopBitsCode::One},
             DeviceStatus::Found});
        // This handler runs when the modal window appears. It sets new settings, applies them,
        // waits for the write and closes the window.
        WhenModalShows([](QWidget* window) {
            Control<QComboBox>(*window, "baudRateCombo")->setCurrentIndex(2);   // 19200
            Control<QComboBox>(*window, "parityCombo")->setCurrentIndex(2);     // odd
            Control<QRadioButton>(*window, "stopBits2Radio")->setChecked(true); // two
            SetText(*window, "slaveAddressEdit", QStringLiteral("7"));
            Control<QPushButton>(*window, "applyButton")->click();
            QVERIFY(RegisterWindowBench::Settle(*qobject_cast<RegisterWindow*>(window)));
            Control<QPushButton>(*window, "closeButton")->click();
        });
        main.OpenDeviceWindow(0, false);
        QCOMPARE(bench->TakeMessages(), QStringList{LoadText(10062)});
        // After a confirmed write, row 0 of the device list carries the new address, rate, parity
        // and stop bits.
        const DeviceRow& row = main.Devices().Row(0);
        QCOMPARE(row.device.slaveAddress, 7);
        QCOMPARE(row.device.baudRate, 19200);
        QCOMPARE(row.device.parity, ParityCode::Odd);
        QCOMPARE(row.device.stopBits, StopBitsCode::Two);

        // The second open uses the updated row. It reaches the device with no message, and the row
        // stays Found.
        WhenModalShows([](QWidget* window) { window->close(); });
        main.OpenDeviceWindow(0, false);
        QCOMPARE(bench->TakeMessages(), QStringList{});
        QCOMPARE(main.Devices().Row(0).status, DeviceStatus::Found);
    }

    void applyingAnAddressOutsideTheRange_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("sent");
        // Only 1..248 pass the address check. 0, 249, 1000 and an empty field are refused before
        // anything is sent.
        QTest::newRow("1000 from a foreign device") << QStringLiteral("1000") << false;
        QTest::newRow("249") << QStringLiteral("249") << false;
        QTest::newRow("0") << QStringLiteral("0") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("248") << QStringLiteral("248") << true;
        QTest::newRow("1") << QStringLiteral("1") << true;
    }
    void applyingAnAddressOutsideTheRange() {
        QFETCH(QString, address);
        QFETCH(bool, sent);
        sim::Device& device = bench->AddDevice(1);
        auto window = bench->Open(1);
        const std::size_t before = bench->Bus().RequestLog().size();
        SetText(*window, "slaveAddressEdit", address);
        // The factor 11 is out of the device's range, so an address that passes the check still
        // ends in the device's refusal. Either way the address does not change.
        SetText(*window, "factorEdit", QStringLiteral("11")); // unchecked: the device decides
        window->OnApplyChanges();
        QVERIFY(bench->Settle(*window));
        QCOMPARE(bench->Bus().RequestLog().size(), before + (sent ? 1 : 0));
        if (sent) {
            // The device refuses the factor and keeps all its settings.
            QCOMPARE(bench->TakeMessages(),
                     (QStringList{LoadText(10059) + QStringLiteral(" 0x03"), LoadText(10063)}));
        } else {
            // A refused address shows text 10018 and leaves the entered text in place so it can be
            // corrected.
            QCOMPARE(bench->TakeMessages(), QStringList{LoadText(10018)});
            QCOMPARE(Text(*window, "slaveAddressEdit"), address); // to be corrected
        }
        QCOMPARE(window->Device().slaveAddress, 1);
        QCOMPARE(device.Address(), 1);
        QVERIFY(bench->PortHeld());
    }

    void rejectedValuesAreReportedWithTheExceptionCode() {
        bench->AddDevice(1);
        auto window = bench->Open(1);
        SetText(*window, "factorEdit", QStringLiteral("11")); // beyond the device's 1..10
        window->OnApplyChanges();
        QVERIFY(bench->Settle(*window));
        // The device refuses the factor with exception 0x03, and the factor control goes back to
        // the device's 1.
        QCOMPARE(bench->TakeMessages(),
                 (QStringList{LoadText(10059) + QStringLiteral(" 0x03"), LoadText(10063)}));
        QCOMPARE(Text(*window, "factorEdit"), QStringLiteral("1"));
    }

    void portFailureWhileWriting() {
        bench->AddDevice(1);
        auto window = bench->Open(1);
        bench->ports.FailOperations(RegisterWindowBench::kCom, EIO);
        SetText(*window, "factorEdit", QStringLiteral("5"));
        window->OnApplyChanges();
        QVERIFY(bench->Settle(*window));
        QCOMPARE(bench->TakeMessages(),
                 QStringList{ExpectedPortFailure(EIO) + QStringLiteral("\nCom Port ungültig.")});
        // After a port failure the entered factor stays in its control. Only a refused or
        // unanswered write restores the control.
        QCOMPARE(Text(*window, "factorEdit"), QStringLiteral("5"));
    }

    void portFailureWhileReopeningLeavesThePortClosed() {
        bench->AddDevice(1);
        auto window = bench->Open(1);
        // The baud rate write itself succeeds. The failure hits when the port is reopened at the
        // new rate.
        bench->ports.FailOpen(RegisterWindowBench::kCom, EIO);
        Control<QComboBox>(*window, "baudRateCombo")->setCurrentIndex(3);
        window->OnApplyChanges();
        QVERIFY(bench->Settle(*window));
        QCOMPARE(bench->TakeMessages(),
                 QStringList{ExpectedPortFailure(EIO) + QStringLiteral("\nCom Port ungültig.")});
        // The device already runs at 57600, index 3, so the window keeps that rate even though the
        // port stayed closed.
        QCOMPARE(window->Device().baudRate, 57600);
        QVERIFY(bench->PortReleased());
        // Later operations report the port's failure, and the window can still be closed.
        window->OnReadButton();
        QVERIFY(bench->Settle(*window));
        QCOMPARE(bench->TakeMessages().size(), 1);
        QCOMPARE(window->RegisterList().rowCount(), 0);
        // The list is still empty, so Esc closes the window at once with 1.
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QCOMPARE(window->result(), 1);
    }

    // The adapter is pulled while the window works with the device: its operations fail with EIO
    // and its device file is gone. The technician is told once, the rows stay, the port is let go,
    // and once the adapter is back the same COM works again in the same window.
    void aVanishedPortIsToldOnceReleasedAndFoundAgain_data() {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("form"); // what follows the system's text
        QTest::newRow("single reading") << int(SingleReading) << QStringLiteral("\n");
        QTest::newRow("cyclic reading")
            << int(CyclicReading) << QStringLiteral("\nCom Port ungültig.");
        QTest::newRow("settings write")
            << int(SettingsWrite) << QStringLiteral("\nCom Port ungültig.");
        QTest::newRow("restart") << int(Restart) << QStringLiteral("\nCom Port ungültig.");
    }
    void aVanishedPortIsToldOnceReleasedAndFoundAgain() {
        QFETCH(int, operation);
        QFETCH(QString, form);
        bench->AddDevice(1);
        auto window = bench->Open(1);
        // Two rows are read first so the test can show that the failures leave them in place.
        ReadOnce(*window, 16, 2);
        ReadOnce(*window, 16, 2);
        // A QVERIFY inside this lambda only leaves the lambda. Its failure is still recorded for
        // the test.
        const auto run = [&] {
            switch (operation) {
            case SingleReading:
                ReadOnce(*window, 16, 2);
                break;
            case CyclicReading:
                Control<QCheckBox>(*window, "cyclicCheck")->setChecked(true);
                window->OnReadButton();
                QVERIFY(bench->Settle(*window));
                QVERIFY(bench->Tick(*window));
                break;
            case SettingsWrite:
                SetText(*window, "factorEdit", QStringLiteral("5"));
                window->OnApplyChanges();
                QVERIFY(bench->Settle(*window));
                break;
            case Restart:
                window->RestartDevice();
                QVERIFY(bench->Settle(*window));
                break;
            }
        };
        // The port counts as released when the window no longer holds it and the bench lists
        // exactly one port that can be opened.
        const auto released = [&] {
            return !bench->PortHeld() && bench->ports.ListOpenablePorts().size() == 1;
        };

        // Operations fail with EIO, and a reopen fails with ENOENT, as when the device file is
        // gone.
        bench->ports.FailOperations(RegisterWindowBench::kCom, EIO);
        bench->ports.FailOpen(RegisterWindowBench::kCom, ENOENT);
        run();
        QCOMPARE(bench->TakeMessages(), QStringList{ExpectedPortFailure(EIO) + form});
        QCOMPARE(window->RegisterList().rowCount(), 2);
        QVERIFY(!window->IsCyclicReading());
        QVERIFY(released());

        // Still gone: the next try says that the port is not there.
        run();
        QCOMPARE(bench->TakeMessages(), QStringList{ExpectedPortFailure(ENOENT) + form});
        QVERIFY(released());
        QCOMPARE(window->RegisterList().rowCount(), 2);

        // Back: the same window works again on the same COM.
        bench->ports.FailOperations(RegisterWindowBench::kCom, 0);
        bench->ports.FailOpen(RegisterWindowBench::kCom, 0);
        run();
        const bool reads = operation == SingleReading || operation == CyclicReading;
        // A write and a restart each report their own text on success. A reading reports nothing
        // and adds one row.
        QCOMPARE(bench->TakeMessages(), operation == SettingsWrite ? QStringList{LoadText(10062)}
                                        : operation == Restart     ? QStringList{LoadText(10086)}
                                                                   : QStringList{});
        QCOMPARE(window->RegisterList().rowCount(), reads ? 3 : 2);
        QCOMPARE(window->RegisterList().CellText(0, 2), QString());
        QVERIFY(bench->PortHeld());
        // The window has stayed open through all three runs.
        QCOMPARE(window->result(), 0);
    }

    // The adapter is pulled between the opening's transactions: one box, the window ends with -1
    // and lets go of the port, and the device opens again once the adapter is back.
    void aPortVanishingDuringTheOpeningEndsItOnce() {
        bench->AddDevice(1);
        // The first request is answered. After that, operations fail with EIO and reopening fails
        // with ENOENT.
        bench->ports.FailAfterRequests(RegisterWindowBench::kCom, 1, EIO, ENOENT);
        auto window = bench->Open(1);
        QVERIFY(!bench->opened);
        QCOMPARE(window->result(), -1);
        QCOMPARE(bench->TakeMessages(), QStringList{ExpectedPortFailure(EIO)});
        QCOMPARE(Text(*window, "slaveAddressEdit"), QStringLiteral("1")); // the first reply
        QVERIFY(bench->PortReleased());
        // The port has been let go, and the bench lists it as one port that can be opened.
        QCOMPARE(bench->ports.ListOpenablePorts().size(), std::size_t{1});
        QVERIFY(!bench->mainProgress.isEnabled());

        // With both failures cleared, a new window opens the same device without any message.
        bench->ports.FailOperations(RegisterWindowBench::kCom, 0);
        bench->ports.FailOpen(RegisterWindowBench::kCom, 0);
        auto again = bench->Open(1);
        QVERIFY(bench->opened);
        QVERIFY(bench->TakeMessages().isEmpty());
    }

private:
    // The vanished-port data rows store these values as ints, and the run lambda switches on them.
    enum Operation { SingleReading, CyclicReading, SettingsWrite, Restart };

    // The bench is created in init and destroyed in cleanup, so each test starts without devices,
    // log entries or queued answers.
    std::unique_ptr<RegisterWindowBench> bench;
};

QTEST_MAIN(RegisterWindowTest)
#include "tst_register_window.moc"
