#include "config_home.h"
#include "enter_key.h"
#include "listed_ports.h"
#include "modal_driver.h"
#include "scripted_desktop.h"

#include "app/about_dialog.h"
#include "app/device_list_model.h"
#include "app/extended_scan_dialog.h"
#include "app/flag_label.h"
#include "app/language.h"
#include "app/main_window.h"
#include "app/texts.h"

#include "link/line_settings.h"
#include "tools/sim/simulated_ports.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <functional>
#include <optional>
#include <vector>

namespace koravin {

using namespace Qt::Literals::StringLiterals;

namespace {

// Stands in for the register window: records what it was asked and ends with a set result.
struct FakeDeviceWindow {
    // Every request the window handed to the opener, in call order, so a slot can check both how
    // many opens reached the register window and what each one carried.
    std::vector<DeviceWindowRequest> requests;
    // Returned as the register window's result; slots set 1, -1, -2, 2 or a DeviceStatus to see
    // which status text the device's row ends up with.
    int result = 1;
    std::optional<DeviceEntry> handsBack; // the device's settings at the end, if they changed
    std::function<void()> whileOpen;      // runs while the window works, before it ends

    // The returned opener captures this fake by pointer, so the fake must outlive every window
    // built with it; the member does, as each MainWindow is a local of one slot.
    DeviceWindowOpener Opener() {
        // The third argument, the parent widget, is ignored; only the request and the progress bar
        // matter to the fake.
        return [this](const DeviceWindowRequest& request, QProgressBar* progress, QWidget*) {
            // A null progress bar aborts the whole run, so every path in the window that opens a
            // device must pass its bar along.
            if (!progress)
                qFatal("no progress bar");
            // Recorded before the hook runs, so a nested open from inside whileOpen would show up
            // as a second request and the size checks would catch it.
            requests.push_back(request);
            if (whileOpen)
                whileOpen();
            // Without a hand-back the window gets back exactly the settings it sent, e.g. row 5's
            // (183, 12, 115200, no, 2) stays as it was.
            return DeviceWindowResult{result, handsBack.value_or(request.device)};
        };
    }
};

// The system locale the window chooses its start language from; only language and territory are
// set.
QLocale Locale(QLocale::Language language, QLocale::Territory territory) {
    return QLocale(language, territory);
}

// Display texts of one column, top row first; an empty model gives an empty list, which the
// comparisons below rely on.
QStringList Column(const DeviceListModel& model, int column) {
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, column).data().toString();
    return texts;
}

// Reads the background role from the baud-rate cell only, so the colour checks stand for that
// column.
QColor Background(const DeviceListModel& model, int row) {
    return model.index(row, DeviceListModel::BaudRate).data(Qt::BackgroundRole).value<QColor>();
}

} // namespace

// Each slot constructs its windows itself; the temporary config home is a member so it exists for
// every slot, as the connection settings remember the chosen port.
class MainWindowTest : public QObject {
    Q_OBJECT

    TemporaryConfigHome m_configHome; // the connection settings remember the port chosen

private:
    // Reset by init before each slot.
    FakeDeviceWindow m_deviceWindow;

    // findChild searches all descendants by object name; a missing widget ends the run at once
    // with its name instead of crashing later on a null pointer.
    template <typename T> static T* Find(QWidget& window, const char* name) {
        T* child = window.findChild<T*>(QLatin1String(name));
        if (!child)
            qFatal("no child %s", name);
        return child;
    }

    // A double click on the flag switches the GUI language, as languageAtStartAndToggles shows.
    static void DoubleClickFlag(MainWindow& window) {
        QTest::mouseDClick(Find<FlagLabel>(window, "flagLabel"), Qt::LeftButton);
    }

    // Selects whole rows, column 0 through the last, with the Select flag, so an existing
    // selection is kept and rows may be given in any order.
    static void Select(MainWindow& window, std::initializer_list<int> rows) {
        QItemSelection selection;
        for (const int row : rows)
            selection.select(window.Devices().index(row, 0),
                             window.Devices().index(row, DeviceListModel::ColumnCount - 1));
        window.DeviceList().selectionModel()->select(selection, QItemSelectionModel::Select);
    }

private slots:
    // Assigning a new fake clears requests, sets the result back to 1 and drops the hand-back and
    // the hook.
    void init() { m_deviceWindow = {}; }

    // Per system locale: the language code at start, after one flag double click and after a
    // second one.
    void languageAtStartAndToggles_data() {
        QTest::addColumn<QLocale>("system");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        // German starts at 1031, one toggle gives 1033, the second returns to 1031; French shares
        // the start of neither German row and begins at 1033.
        QTest::newRow("German") << Locale(QLocale::German, QLocale::Germany) << 1031 << 1033
                                << 1031;
        QTest::newRow("British") << Locale(QLocale::English, QLocale::UnitedKingdom) << 2057 << 1031
                                 << 2057;
        QTest::newRow("Swiss German")
            << Locale(QLocale::German, QLocale::Switzerland) << 2055 << 1033 << 2055;
        QTest::newRow("French") << Locale(QLocale::French, QLocale::France) << 1033 << 1031 << 1033;
    }

    void languageAtStartAndToggles() {
        QFETCH(QLocale, system);
        QFETCH(int, start);
        QFETCH(int, first);
        QFETCH(int, second);

        MainWindow window(m_deviceWindow.Opener(), system);
        auto* scan = Find<QPushButton>(window, "scanButton");
        auto* flag = Find<FlagLabel>(window, "flagLabel");
        // Checks language, flag, button texts, header, menu title and a menu entry together;
        // German is judged by PrimaryLanguageOf, so Swiss German's 2055 counts as German as well.
        const auto expectLanguage = [&](int language) {
            const bool german = PrimaryLanguageOf(language) == kPrimaryGerman;
            QCOMPARE(int(CurrentLanguage()), language);
            QCOMPARE(flag->ShowsGermanFlag(), german);
            QCOMPARE(scan->text(), german ? QStringLiteral("&Gerätesuchlauf starten")
                                          : QStringLiteral("&search devices"));
            QCOMPARE(Find<QPushButton>(window, "closeButton")->text(),
                     german ? QStringLiteral("&Beenden") : QStringLiteral("&exit"));
            QCOMPARE(window.Devices().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                     german ? QStringLiteral("Slaveadresse") : QStringLiteral("slave address"));
            const QList<QAction*> menus = window.findChild<QMenuBar*>()->actions();
            QCOMPARE(menus.at(0)->text(),
                     german ? QStringLiteral("Einstellungen") : QStringLiteral("settings"));
            // Compared with LoadText rather than a literal, so the check follows whichever text
            // table is current.
            QCOMPARE(menus.at(1)->menu()->actions().at(0)->text(), LoadText(10072));
        };
        QCOMPARE(int(window.StartLanguage()), start);
        expectLanguage(start);
        DoubleClickFlag(window);
        expectLanguage(first);
        DoubleClickFlag(window);
        expectLanguage(second);
        // The flag of another window (the trend's) switches this one too.
        ToggleGuiLanguage();
        expectLanguage(first);
        // The flag keeps its pointing-hand cursor across all toggles.
        QCOMPARE(flag->cursor().shape(), Qt::PointingHandCursor);
    }

    void doubleClickElsewhereKeepsTheLanguage() {
        MainWindow window(m_deviceWindow.Opener(), Locale(QLocale::German, QLocale::Germany));
        window.show();
        // Logo, the window's top strip and the empty list's viewport each get a double click; none
        // may toggle the language.
        QTest::mouseDClick(Find<QLabel>(window, "logoLabel"), Qt::LeftButton);
        // Five pixels from the top, midway across: outside the flag label.
        QTest::mouseDClick(&window, Qt::LeftButton, {}, QPoint(window.width() / 2, 5));
        QTest::mouseDClick(window.DeviceList().viewport(), Qt::LeftButton);
        QCOMPARE(int(CurrentLanguage()), 1031);
        // The list has no rows, so the viewport's double click must not open a device either.
        QVERIFY(m_deviceWindow.requests.empty());
    }

    void boxesShowTheStandardButtonsInTheCurrentLanguage() {
        MainWindow window(m_deviceWindow.Opener(),
                          Locale(QLocale::English, QLocale::UnitedKingdom));
        QStringList buttons;
        // Each call clears the captured texts and arms the driver for the next modal, which is
        // rejected once its buttons are read so the box's modal loop ends.
        const auto showBox = [&] {
            buttons.clear();
            WhenModalShows([&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (!box)
                    return;
                for (QAbstractButton* button : box->buttons())
                    buttons << button->text().remove(QLatin1Char('&'));
                box->reject();
            });
            ShowTextBox(10092, 0x131);
        };
        showBox();
        QVERIFY2(buttons.contains(QStringLiteral("Cancel")), qPrintable(buttons.join(u',')));

        // British start, so the first toggle gives German, where the same button reads
        // "Abbrechen".
        DoubleClickFlag(window);
        showBox();
        QVERIFY2(buttons.contains(QStringLiteral("Abbrechen")), qPrintable(buttons.join(u',')));

        DoubleClickFlag(window);
        showBox();
        QVERIFY2(buttons.contains(QStringLiteral("Cancel")), qPrintable(buttons.join(u',')));
    }

    void rowColoursFollowStatusAndPosition() {
        MainWindow window(m_deviceWindow.Opener(), Locale(QLocale::German, QLocale::Germany));
        DeviceListModel& list = window.Devices();
        // Sixteen sample rows with mixed statuses, enough to cover each colour and both
        // alternation shades.
        window.InsertSampleRows();
        QCOMPARE(list.rowCount(), 16);
        // The last sample inserted stands first.
        QCOMPARE(Column(list, DeviceListModel::SlaveAddress).mid(0, 5),
                 QStringList({u"22"_s, u"75"_s, u"34"_s, u"1"_s, u"216"_s}));
        QCOMPARE(Column(list, DeviceListModel::Status).last(), QStringLiteral("-2"));
        QCOMPARE(Column(list, DeviceListModel::Parity).at(0), QStringLiteral("odd"));
        QCOMPARE(Column(list, DeviceListModel::Parity).at(4), QStringLiteral("no"));
        QCOMPARE(Column(list, DeviceListModel::StopBits).at(4), QStringLiteral("2"));

        // The colour comes from the status first; only a "0" row alternates, by the parity of its
        // index.
        QCOMPARE(Background(list, 0), QColor(130, 255, 127)); // "1"
        QCOMPARE(Background(list, 4), QColor(255, 255, 255)); // "0", even index
        QCOMPARE(Background(list, 5), QColor(245, 245, 245)); // "0", odd index
        QCOMPARE(Background(list, 9), QColor(255, 120, 120)); // "-1"
        QCOMPARE(Background(list, 15), QColor(255, 140, 0));  // "-2"

        // Removing a row above shifts the alternation of the rows below it.
        list.removeRow(0);
        // Colour follows the present index: the old row 4 is now at index 3 and turns from white
        // to grey.
        QCOMPARE(Background(list, 3), QColor(245, 245, 245));
        QCOMPARE(Background(list, 4), QColor(255, 255, 255));
        // A second removal makes both shifted rows swap shade again.
        list.removeRow(0);
        QCOMPARE(Background(list, 2), QColor(255, 255, 255));
        QCOMPARE(Background(list, 3), QColor(245, 245, 245));
        // So does a row inserted at the top.
        list.InsertAtTop({{9, 1, 9600, 0, 0}, DeviceStatus::NotChecked});
        // The new top row has NotChecked status, shown as "0", and at index 0 it is white.
        QCOMPARE(Background(list, 0), QColor(255, 255, 255));
        QCOMPARE(Background(list, 3), QColor(245, 245, 245));
        QCOMPARE(Background(list, 4), QColor(255, 255, 255));

        // Besides the colours, the status column stays hidden while rows are selected whole and
        // sections can be moved.
        QVERIFY(window.DeviceList().isColumnHidden(DeviceListModel::Status));
        QVERIFY(window.DeviceList().showGrid());
        QCOMPARE(window.DeviceList().selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(window.DeviceList().selectionMode(), QAbstractItemView::ExtendedSelection);
        QVERIFY(window.DeviceList().horizontalHeader()->sectionsMovable());
    }

    void enterOutsideTheButtonsAndEscapeEndTheWindow() {
        // Should Enter reach a button instead, its box must not wait for a user.
        ScriptedDesktop desktop;
        // No ports listed, so even a pressed scan button would end without touching a bus.
        ListedPorts ports({});
        // A fresh window for each key, since each key is expected to close the window.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            MainWindow window(m_deviceWindow.Opener(), Locale(QLocale::German, QLocale::Germany));
            window.InsertSampleRows();
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // Focus on the list, not on a button, so the key reaches the list's own handling.
            window.DeviceList().setFocus();
            QTest::keyClick(&window.DeviceList(), key);
            QVERIFY(!window.isVisible());
            QVERIFY(m_deviceWindow.requests.empty());
        }
        // An empty box record proves neither key pressed a button that raises one.
        QVERIFY(desktop.boxes.empty());
    }

    // Enter on a focused button presses that button, in the main window, About and the extended
    // scan; elsewhere in a dialog it presses the dialog's default button.
    void enterPressesTheFocusedButton_data() {
        // The window to show, the object name of the widget given focus, and the one button Enter
        // is expected to press.
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<bool>("open");        // afterwards
        QTest::addColumn<QList<int>>("boxes"); // texts of the boxes shown
        QTest::addColumn<QString>("dialog");   // the class of the dialog it opened
        const QString main = u"main"_s, about = u"about"_s, extended = u"extended"_s;
        // The one box each main-window scan raises when no port is listed.
        const QList<int> noPort{10017};
        QTest::newRow("scan") << main << u"scanButton"_s << u"scanButton"_s << true << noPort
                              << QString();
        QTest::newRow("extended scan") << main << u"extendedScanButton"_s << u"extendedScanButton"_s
                                       << true << noPort << u"koravin::ExtendedScanDialog"_s;
        QTest::newRow("close") << main << u"closeButton"_s << u"closeButton"_s << false
                               << QList<int>{} << QString();
        QTest::newRow("About's OK")
            << about << u"okButton"_s << u"okButton"_s << false << QList<int>{} << QString();
        QTest::newRow("select all") << extended << u"selectAllButton"_s << u"selectAllButton"_s
                                    << true << QList<int>{} << QString();
        QTest::newRow("deselect all")
            << extended << u"deselectAllButton"_s << u"deselectAllButton"_s << true << QList<int>{}
            << QString();
        QTest::newRow("extended scan's cancel")
            << extended << u"cancelButton"_s << u"cancelButton"_s << false << QList<int>{}
            << QString();
        // A focused combo box is no button, so Enter goes to the dialog's default, the start
        // button, which raises box 10107 with no port.
        QTest::newRow("the port list") << extended << u"comPortCombo"_s << u"startButton"_s << true
                                       << QList<int>{10107} << QString();
    }
    void enterPressesTheFocusedButton() {
        QFETCH(QString, window);
        QFETCH(QString, focus);
        QFETCH(QString, clicked);
        QFETCH(bool, open);
        QFETCH(QList<int>, boxes);
        QFETCH(QString, dialog);
        ScriptedDesktop desktop;
        ListedPorts ports({}); // the scans end at once: no port
        MainWindow main(m_deviceWindow.Opener(), Locale(QLocale::German, QLocale::Germany));
        // About and the extended scan are built for every row but only the one named in the row is
        // driven.
        AboutDialog about(&main);
        ExtendedScanDialog extended(main.Devices(), &main);
        QWidget& shown = window == u"about"_s      ? static_cast<QWidget&>(about)
                         : window == u"extended"_s ? static_cast<QWidget&>(extended)
                                                   : main;
        QString opened;
        // Armed only when a dialog is expected; the handler records its class name and closes it
        // so nothing stays modal.
        if (!dialog.isEmpty())
            WhenModalShows([&](QWidget* modal) {
                opened = QString::fromLatin1(modal->metaObject()->className());
                modal->close();
            });
        // The comparison requires exactly the one named button to be pressed, no others.
        QCOMPARE(ClickedByEnter(shown, *Find<QWidget>(shown, qPrintable(focus))),
                 QStringList{clicked});
        // QTRY gives a dialog opened through the event loop time to show; where none is expected,
        // the name must stay empty.
        QTRY_COMPARE(opened, dialog);
        QCOMPARE(shown.isVisible(), open);
        // Each recorded box text is mapped back to every number from 10000 to 10108 whose text
        // matches it, keeping the order the boxes were shown.
        QList<int> shownBoxes;
        for (const auto& box : desktop.boxes)
            for (int text = 10000; text <= 10108; ++text)
                if (box.text == LoadText(text))
                    shownBoxes << text;
        QCOMPARE(shownBoxes, boxes);
    }

    void growingTheWindowGrowsTheListAndTheProgressBarOnly() {
        MainWindow window(m_deviceWindow.Opener(), Locale(QLocale::German, QLocale::Germany));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto geometry = [&](const char* name) {
            return Find<QWidget>(window, name)->geometry();
        };
        // The flag and both scan buttons must keep their exact geometry when the window grows.
        const char* const kept[] = {"flagLabel", "scanButton", "extendedScanButton"};
        std::vector<QRect> keptBefore;
        for (const char* name : kept)
            keptBefore.push_back(geometry(name));
        const QRect close = geometry("closeButton");
        const QRect logo = geometry("logoLabel");
        const QRect list = geometry("deviceList");
        const QRect progress = geometry("progressBar");

        const QSize growth(300, 200);
        window.resize(window.size() + growth);
        // Lets the layout handle the resize before geometries are read again.
        QApplication::processEvents();

        for (std::size_t i = 0; i < std::size(kept); ++i)
            QCOMPARE(geometry(kept[i]), keptBefore[i]);
        QCOMPARE(geometry("closeButton"), close.translated(0, growth.height()));
        QCOMPARE(geometry("logoLabel"), logo.translated(growth.width(), 0));
        QCOMPARE(geometry("deviceList"), QRect(list.topLeft(), list.size() + growth));
        QCOMPARE(geometry("progressBar"), QRect(progress.topLeft() + QPoint(0, growth.height()),
                                                progress.size() + QSize(growth.width(), 0)));
    }

    // The scan runs on the window's bus: the window answers meanwhile, shows that it is busy and
    // starts no other bus work; the devices appear as they are found.
    void whileTheScanRunsTheWindowAnswersButStartsNoOtherBusWork() {
        ScriptedDesktop desktop;
        sim::SimulatedPorts ports;
        // One simulated bus on port 3 with three devices at one setting, so the scan's progress
        // can be tied to time on a virtual clock.
        sim::Bus& bus = ports.AddBus(3);
        for (const int address : {5, 17, 200})
            bus.AddDevice(address, {9600, ParityCode::Even, StopBitsCode::One});
        MainWindow window(m_deviceWindow.Opener(), Locale(QLocale::German, QLocale::Germany));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* scan = Find<QPushButton>(window, "scanButton");
        auto* extended = Find<QPushButton>(window, "extendedScanButton");
        // Three seconds into the scan, on the bus's thread, the window is looked at and its scan
        // buttons are clicked.
        struct Seen {
            bool busy = false, scanEnabled = true, extendedEnabled = true;
            Qt::CursorShape cursor = Qt::ArrowCursor;
            QStringList rows;
        };
        std::optional<Seen> seen;
        // Replaces the wait: time passes on the simulated ports instead of a real clock; the
        // previous wait is kept to be restored afterwards.
        const WaitFunction virtualClock = SetWaitFunction([&](std::chrono::milliseconds duration) {
            ports.Advance(duration);
            // Fires only once, the first time at least 3 s of virtual time have passed.
            if (ports.Elapsed() < std::chrono::seconds(3) || seen)
                return;
            // Blocks the bus thread until the snapshot and clicks are done on the window's thread,
            // so the scan cannot move on while the window is looked at.
            QMetaObject::invokeMethod(
                &window,
                [&] {
                    seen = Seen{window.IsBusy(), scan->isEnabled(), extended->isEnabled(),
                                window.cursor().shape(),
                                Column(window.Devices(), DeviceListModel::SlaveAddress)};
                    QTest::mouseClick(scan, Qt::LeftButton);
                    QTest::mouseClick(extended, Qt::LeftButton);
                },
                Qt::BlockingQueuedConnection);
        });
        // Answers the port dialog the scan button opens: first port, then OK.
        WhenModalShows([](QWidget* dialog) {
            dialog->findChild<QComboBox*>(QStringLiteral("comPortCombo"))->setCurrentIndex(0);
            dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        });
        QTest::mouseClick(scan, Qt::LeftButton);
        // First the snapshot taken mid-scan, then the end of the scan.
        QTRY_VERIFY(seen.has_value());
        QTRY_VERIFY(!window.IsBusy());
        // Puts the previous wait back so later slots run with it.
        SetWaitFunction(virtualClock);

        QVERIFY(seen->busy);
        QVERIFY(!seen->scanEnabled);
        QVERIFY(!seen->extendedEnabled);
        // During the scan the window shows the busy cursor and both scan buttons are off.
        QCOMPARE(seen->cursor, Qt::BusyCursor);
        // At 3 s the scan was past address 17 and short of 200.
        QCOMPARE(seen->rows, QStringList({u"17"_s, u"5"_s}));
        // The clicks started nothing: one scan went over the bus.
        QCOMPARE(bus.RequestLog().size(), std::size_t{248});
        // Newest first: address 200, found last, stands at the top.
        QCOMPARE(Column(window.Devices(), DeviceListModel::SlaveAddress),
                 QStringList({u"200"_s, u"17"_s, u"5"_s}));
        // A scan with finds and clicks that were ignored raised no box.
        QVERIFY(desktop.boxes.empty());
        QVERIFY(scan->isEnabled());
        QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    }

    void deleteMarkedRemovesExactlyTheSelectedRows() {
        MainWindow window(m_deviceWindow.Opener(), Locale(QLocale::German, QLocale::Germany));
        window.InsertSampleRows();
        const QStringList before = Column(window.Devices(), DeviceListModel::SlaveAddress);

        // With no selection the delete does nothing.
        window.DeleteMarkedRows();
        QCOMPARE(Column(window.Devices(), DeviceListModel::SlaveAddress), before);

        Select(window, {1, 7, 15});
        window.DeleteMarkedRows();
        // Removed from the highest index down, so each removal leaves the lower indexes valid: 15,
        // then 7, then 1.
        QStringList expected = before;
        expected.removeAt(15);
        expected.removeAt(7);
        expected.removeAt(1);
        QCOMPARE(Column(window.Devices(), DeviceListModel::SlaveAddress), expected);

        window.DeleteAllRows();
        QCOMPARE(window.Devices().rowCount(), 0);
    }

    void contextMenuOnlyOverTheList() {
        MainWindow window(m_deviceWindow.Opener(), Locale(QLocale::German, QLocale::Germany));
        window.InsertSampleRows();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QStringList shown;
        // Sends a mouse context-menu event at (10, 10) of the target and collects the texts of the
        // menu that shows, separators left out, closing it after.
        const auto request = [&](QWidget* target) {
            shown.clear();
            WhenModalShows(
                [&](QWidget* popup) {
                    if (auto* menu = qobject_cast<QMenu*>(popup)) {
                        for (QAction* action : menu->actions())
                            if (!action->isSeparator())
                                shown << action->text();
                        menu->close();
                    }
                },
                20);
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                    target->mapToGlobal(QPoint(10, 10)));
            QApplication::sendEvent(target, &event);
            QTest::qWait(300); // a menu not shown leaves the driver nothing to do
        };

        request(window.DeviceList().viewport());
        // Over the list, the three list commands in German, in this order.
        QCOMPARE(shown, QStringList({u"Liste löschen"_s, u"Markierte Einträge löschen"_s,
                                     u"KORAVIN Firmware aktualisieren"_s}));
        // Over any other widget no menu may show.
        for (const char* name : {"scanButton", "logoLabel", "closeButton", "progressBar"}) {
            request(Find<QWidget>(window, name));
            QVERIFY2(shown.isEmpty(), name);
        }
        // Closing the menus ran no command: all 16 rows remain.
        QCOMPARE(window.Devices().rowCount(), 16);
    }

    void doubleClickOnARowOpensItsDeviceAndMarksTheResult_data() {
        // Any result other than 1, -1 and -2, e.g. 2, leaves the status at "0".
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("status");
        QTest::newRow("opened") << 1 << "1";
        QTest::newRow("opening failed") << -1 << "-1";
        QTest::newRow("left in update mode") << -2 << "-2";
        QTest::newRow("other") << 2 << "0";
    }

    void doubleClickOnARowOpensItsDeviceAndMarksTheResult() {
        QFETCH(int, result);
        QFETCH(QString, status);
        MainWindow window(m_deviceWindow.Opener(), Locale(QLocale::German, QLocale::Germany));
        window.InsertSampleRows();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTableView& list = window.DeviceList();
        // The opener returns this result for the one device the double click opens.
        m_deviceWindow.result = result;

        // Row 5: (183, 12, 115200, no, 2, "0").
        const QRect cell = list.visualRect(window.Devices().index(5, 1));
        // A view takes a double click only after the press of a first click on the same row.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
        // Rows 5 and 6 are marked before the double click, so the check below shows opening the
        // device clears the selection.
        Select(window, {5, 6});
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, cell.center());

        // One double click, one request, with row 5's settings and neither update flag set.
        QCOMPARE(m_deviceWindow.requests.size(), std::size_t{1});
        const DeviceWindowRequest& request = m_deviceWindow.requests[0];
        QCOMPARE(request.device.slaveAddress, 183);
        QCOMPARE(request.device.portNumber, 12);
        QCOMPARE(request.device.baudRate, 115200);
        QCOMPARE(request.device.parity, ParityCode::None);
        QCOMPARE(request.device.stopBits, StopBitsCode::Two);
        QVERIFY(!request.updateOnly);
        QVERIFY(!request.closeAfterUpdate);
        // The result, turned into a status text, lands on row 5.
        QCOMPARE(window.Devices().index(5, DeviceListModel::Status).data().toString(), status);
        QVERIFY(!list.selectionModel()->hasSelection());

        // Below the last row nothing is opened.
        window.DeleteAllRows();
        // A single row leaves free viewport space below it.
        window.Devices().InsertAtTop({{3, 3, 9600, 0, 0}, DeviceStatus::Found});
        // Five pixels above the viewport's bottom edge, well below the only row.
        const QPoint empty(20, list.viewport()->height() - 5);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, empty);
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, empty);
        // The click on empty space adds no request.
        QCOMPARE(m_deviceWindow.requests.size(), std::size_t{1});
    }

    void theRowShowsTheSettingsTheWindowHandsBack() {
        MainWindow window(m_deviceWindow.Opener(), Locale(QLocale::German, QLocale::Germany));
        window.InsertSampleRows();
        const QStringList before = Column(window.Devices(), DeviceListModel::SlaveAddress);
        // Row 3: (1, 3, 9600, odd, 1, "1"), now at 7, 19200 baud, no parity, two stop bits.
        m_deviceWindow.handsBack = DeviceEntry{7, 3, 19200, ParityCode::None, StopBitsCode::Two};
        window.OpenDeviceWindow(3, false);
        // The request still carried the old address 1; only the row is changed afterwards.
        QCOMPARE(m_deviceWindow.requests.at(0).device.slaveAddress, 1);
        QStringList row;
        for (int column = 0; column < DeviceListModel::ColumnCount; ++column)
            row << window.Devices().index(3, column).data().toString();
        QCOMPARE(row, QStringList({u"7"_s, u"3"_s, u"19200"_s, u"no"_s, u"2"_s, u"1"_s}));
        QStringList others = Column(window.Devices(), DeviceListModel::SlaveAddress);
        // Row 3 is put back to its old address so the comparison shows every other row unchanged.
        others[3] = before[3];
        QCOMPARE(others, before);
        window.OpenDeviceWindow(3, false);
        // The next open of the same row uses the settings handed back.
        QCOMPARE(m_deviceWindow.requests.at(1).device.slaveAddress, 7);
        QCOMPARE(m_deviceWindow.requests.at(1).device.baudRate, 19200);
    }

    // The register window opens (or updates only) before it shows itself, so no modality holds
    // the main window meanwhile: the technician could reach the list's menu. Nothing that changes
    // the list or starts bus work may act then, and the result lands on the device's own row.
    void whileADeviceWindowWorksTheListStaysAsItIs() {
        MainWindow window(m_deviceWindow.Opener(), Locale(QLocale::German, QLocale::Germany));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Each insert goes on top, so the list reads 30, 2, 31.
        for (const int address : {31, 2, 30})
            window.Devices().InsertAtTop(
                {{address, 3, 9600, ParityCode::Even, StopBitsCode::One}, DeviceStatus::Found});
        QTableView& list = window.DeviceList();
        // The row opened must end showing "-2".
        m_deviceWindow.result = DeviceStatus::InUpdateMode;

        QStringList menuShown;
        // While the fake works: mark row 0, try both list menu commands, click both scan buttons,
        // insert the samples and open another device; each must be refused.
        m_deviceWindow.whileOpen = [&] {
            Select(window, {0});
            for (const QString& command : {u"Markierte Einträge löschen"_s, u"Liste löschen"_s}) {
                WhenModalShows(
                    [&, command](QWidget* popup) {
                        auto* menu = qobject_cast<QMenu*>(popup);
                        if (!menu)
                            return;
                        menuShown << command;
                        for (QAction* action : menu->actions())
                            if (action->text() == command)
                                action->trigger();
                        menu->close();
                    },
                    20);
                const QPoint at = list.visualRect(window.Devices().index(0, 0)).center();
                QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                                        list.viewport()->mapToGlobal(at));
                QApplication::sendEvent(list.viewport(), &event);
                QTest::qWait(300); // a menu not shown leaves the driver nothing to do
            }
            QTest::mouseClick(Find<QPushButton>(window, "scanButton"), Qt::LeftButton);
            QTest::mouseClick(Find<QPushButton>(window, "extendedScanButton"), Qt::LeftButton);
            window.InsertSampleRows();
            window.OpenDeviceWindow(2, false);
        };
        // Opens row 1, the device at address 2.
        window.OpenDeviceWindow(1, true);

        // No context menu showed at all during the open.
        QVERIFY2(menuShown.isEmpty(), qPrintable(menuShown.join(u", ")));
        // The nested open never reached the opener.
        QCOMPARE(m_deviceWindow.requests.size(), std::size_t{1});
        // Order unchanged and no sample rows added.
        QCOMPARE(Column(window.Devices(), DeviceListModel::SlaveAddress),
                 QStringList({u"30"_s, u"2"_s, u"31"_s}));
        // Only the device opened took the result; the found rows keep "1".
        QCOMPARE(Column(window.Devices(), DeviceListModel::Status),
                 QStringList({u"1"_s, u"-2"_s, u"1"_s}));

        // Should the list change all the same, the result still finds its device's row.
        m_deviceWindow.requests.clear();
        m_deviceWindow.result = DeviceStatus::OpenFailed;
        // Removes the top row while the device at address 2 is open, moving that device from row 1
        // to row 0.
        m_deviceWindow.whileOpen = [&] { window.Devices().removeRow(0); };
        window.OpenDeviceWindow(1, false);
        QCOMPARE(Column(window.Devices(), DeviceListModel::SlaveAddress),
                 QStringList({u"2"_s, u"31"_s}));
        // The "-1" lands on address 2's new row, not on whatever now sits at row 1.
        QCOMPARE(Column(window.Devices(), DeviceListModel::Status), QStringList({u"-1"_s, u"1"_s}));

        // Once the device's window has ended, the list's menu works again.
        m_deviceWindow.whileOpen = nullptr;
        // The menu command acts again once the hook is gone.
        Select(window, {0});
        window.DeleteMarkedRows();
        QCOMPARE(Column(window.Devices(), DeviceListModel::SlaveAddress), QStringList({u"31"_s}));
    }

    void aDeviceLeftInUpdateModeGoesStraightToTheUpdate() {
        MainWindow window(m_deviceWindow.Opener(), Locale(QLocale::German, QLocale::Germany));
        window.InsertSampleRows();
        // Row 15 has status "-2", so the request asks for the update only and closing after it,
        // even though false is passed.
        window.OpenDeviceWindow(15, false); // (60, 5, 57600, even, 1, "-2")
        QCOMPARE(m_deviceWindow.requests.size(), std::size_t{1});
        QCOMPARE(m_deviceWindow.requests[0].device.slaveAddress, 60);
        QVERIFY(m_deviceWindow.requests[0].updateOnly);
        QVERIFY(m_deviceWindow.requests[0].closeAfterUpdate);
    }

    void updateFromTheListMenuTakesTheFirstMarkedRow() {
        MainWindow window(m_deviceWindow.Opener(), Locale(QLocale::German, QLocale::Germany));
        window.InsertSampleRows();
        // Nothing marked, no request.
        window.UpdateMarkedDevice();
        QVERIFY(m_deviceWindow.requests.empty());

        // Rows marked as 9 then 2, yet row 2 (address 34) is taken: the first by row order, not by
        // marking order.
        Select(window, {9, 2});
        window.UpdateMarkedDevice();
        QCOMPARE(m_deviceWindow.requests.size(), std::size_t{1});
        QCOMPARE(m_deviceWindow.requests[0].device.slaveAddress, 34);
        QVERIFY(m_deviceWindow.requests[0].updateOnly);
        // From the list menu the update does not close the window after it.
        QVERIFY(!m_deviceWindow.requests[0].closeAfterUpdate);
    }

    void firmwareUpdateFromTheMenu() {
        ScriptedDesktop desktop;
        // One listed port, number 7, so the dialog's first entry gives port 7.
        ListedPorts ports({{7, "/dev/ttyUSB1"}});
        MainWindow window(m_deviceWindow.Opener(), Locale(QLocale::German, QLocale::Germany));
        window.InsertSampleRows();
        window.show();
        // The first entry of the first menu is the firmware update.
        QAction* update = window.findChild<QMenuBar*>()->actions().at(0)->menu()->actions().at(0);

        // Cancelled: no register window.
        WhenModalShows([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
        update->trigger();
        QVERIFY(m_deviceWindow.requests.empty());

        // A failed open, checked below for its effect on the list.
        m_deviceWindow.result = -1;
        WhenModalShows([](QWidget* dialog) {
            dialog->findChild<QComboBox*>(QStringLiteral("comPortCombo"))->setCurrentIndex(0);
            // By the expectations below, entry 2 of the baud list is 19200 and entry 3 of the
            // update baud list is 230400.
            dialog->findChild<QComboBox*>(QStringLiteral("baudRateCombo"))->setCurrentIndex(2);
            dialog->findChild<QComboBox*>(QStringLiteral("updateBaudRateCombo"))
                ->setCurrentIndex(3);
            dialog->findChild<QLineEdit*>(QStringLiteral("slaveFromEdit"))
                ->setText(QStringLiteral("42"));
            dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        });
        update->trigger();
        QCOMPARE(m_deviceWindow.requests.size(), std::size_t{1});
        const DeviceWindowRequest& request = m_deviceWindow.requests[0];
        QCOMPARE(request.device.slaveAddress, 42);
        QCOMPARE(request.device.portNumber, 7);
        QCOMPARE(request.device.baudRate, 19200);
        QCOMPARE(request.device.parity, ParityCode::Even);
        QCOMPARE(request.device.stopBits, StopBitsCode::One);
        QCOMPARE(request.updateBaudRate, 230400);
        QVERIFY(request.updateOnly);
        QVERIFY(request.closeAfterUpdate);
        // The device typed in gets no row of its own: the list keeps its 16 sample rows.
        QCOMPARE(window.Devices().rowCount(), 16);
        QCOMPARE(Column(window.Devices(), DeviceListModel::Status).count(QStringLiteral("-1")), 3);
        QVERIFY(desktop.boxes.empty());
    }

    void aboutShowsTheMakerAndTheHomePageOfTheLanguage() {
        ScriptedDesktop desktop;
        MainWindow window(m_deviceWindow.Opener(), Locale(QLocale::German, QLocale::Germany));
        // German start toggled once, so About comes up in English with the English home page.
        DoubleClickFlag(window);
        AboutDialog about(&window);
        QCOMPARE(about.windowTitle(), QStringLiteral("about (v. 40357-2263-09)"));
        QCOMPARE(about.LinkTarget(), QStringLiteral("https://www.koravin.example/en/"));
        QCOMPARE(Find<QLabel>(about, "makerLabel")->text(), LoadText(10011));
        auto* link = Find<QLabel>(about, "homePageLink");
        QVERIFY(link->text().contains(AboutDialog::kHomePageDomain));
        // Emitting linkActivated stands for a click on the link; the scripted desktop records the
        // URL, read back below.
        emit link->linkActivated(about.LinkTarget());
        QCOMPARE(desktop.openedUrls.size(), std::size_t{1});
        QCOMPARE(desktop.openedUrls[0], QUrl(QStringLiteral("https://www.koravin.example/en/")));
    }
};

} // namespace koravin

// Builds the application and runs each private slot of the test class in turn, with init before
// each.
QTEST_MAIN(koravin::MainWindowTest)
#include "tst_main_window.moc"
