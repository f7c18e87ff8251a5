// The register list's context menu and its CSV files, against the simulated bus.
#include "register_window_fixture.h"

#include "device/files/file_error_cause.h"
#include "device/history/register_list_model.h"
#include "device/window/register_list_menu.h"

#include "app/language.h"
#include "app/texts.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <map>

using namespace koravin;
using namespace koravin::test;

namespace {

// Unlike the register window test's helper, this one leaves the cyclic box as it is and calls the
// read handler directly. A failing QVERIFY here only leaves the helper, so the calling test goes
// on with the failure already recorded.
void ReadOnce(RegisterWindow& window, int start, int count) {
    window.findChild<QLineEdit*>(QStringLiteral("startAddressEdit"))
        ->setText(QString::number(start));
    window.findChild<QLineEdit*>(QStringLiteral("countEdit"))->setText(QString::number(count));
    window.OnReadButton();
    QVERIFY(RegisterWindowBench::Settle(window));
}

// An absent file reads as the text "(missing)" rather than as an empty array, so the comparison
// that follows fails with something readable.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// "[address] title", built by appending (GCC 12 warns falsely on "[" + std::string).
std::string Heading(int address, const std::string& title) {
    // For example, Heading(5, "reserve") gives "[5] reserve", and Heading(27, "Ringpuffer[0][mA]")
    // gives "[27] Ringpuffer[0][mA]".
    std::string heading(1, '[');
    heading += std::to_string(address);
    heading += "] ";
    heading += title;
    return heading;
}

// The 76 German headings in the list's own order, as Windows-1252 bytes.
std::vector<std::string> Headings() {
    // The first four entries fill columns 0..3, and column 3 is register 4. From there register r
    // sits in column r - 1, which is how the tests below find register 22 in column 21.
    std::vector<std::string> headings = {"Datum [YYYY-MM-DD hh:mm:ss]", "Slaveadresse",
                                         "Fehlermeldung", "[4] Wandlerfaktor"};
    // Registers 5..15 give eleven reserve headings in columns 4..14.
    for (int address = 5; address <= 15; ++address)
        headings.push_back(Heading(address, "reserve"));
    // Eleven titles for registers 16..26 fill columns 15..25. The umlaut literal is split after
    // \xfc because a hex escape takes every hex digit that follows it, so "\xfcb" would swallow
    // the b.
    for (const char* title :
         {"[16] Status", "[17] Stromwert [mA]", "[18] Gleitender Mittelwert 200ms [mA]",
          "[19] Gleitender Mittelwert 1s [mA]", "[20] reserve", "[21] reserve",
          "[22] Frequenz [Hz]", "[23] Periodenz\xe4hler",
          "[24] Puffer\xfc"
          "berlauf",
          "[25] Ringpuffer Index", "[26] Last Read Index"})
        headings.push_back(title);
    // Entries 0..49 become registers 27..76 in columns 26..75, which brings the total to 4 + 11 +
    // 11 + 50 = 76 headings.
    for (int entry = 0; entry < 50; ++entry)
        headings.push_back(Heading(27 + entry, "Ringpuffer[" + std::to_string(entry) + "][mA]"));
    return headings;
}

// One CSV line: the fields of the given cells (by list column) in this column order.
std::string Line(const std::vector<int>& order, const std::map<int, std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0)
            line += ';';
        if (const auto cell = cells.find(order[i]); cell != cells.end())
            line += cell->second;
    }
    return line + '\n';
}

// The identity order 0..75 is the model's own column order. A test moves entries in it to mirror
// columns that were dragged in the header.
std::vector<int> ListOrder() {
    std::vector<int> order;
    for (int column = 0; column < 76; ++column)
        order.push_back(column);
    return order;
}

// Each column is paired with its heading and then passed through Line, so the header line follows
// the same order as the data lines built with that order.
std::string HeaderLine(const std::vector<int>& order) {
    const std::vector<std::string> headings = Headings();
    std::map<int, std::string> cells;
    for (int column = 0; column < 76; ++column)
        cells[column] = headings[static_cast<std::size_t>(column)];
    return Line(order, cells);
}

// Every row the bench produces in these tests carries this timestamp in column 0. The silent
// reading gets it too.
const char* const kTime = "2026-03-02 08:00:01";

} // namespace

// Every test starts from the three rows built in init. The window and the bench are recreated for
// each test, but the temporary directory lives as long as the test object.
class RegisterListMenuTest : public QObject {
    Q_OBJECT

private slots:
    // German is set so that the headings, the error text in cells and the file contents match the
    // German bytes expected below.
    void initTestCase() { SetCurrentLanguage(kGerman); }

    // Three readings, newest first: register 22; a silent one; registers 4..6.
    void init() {
        bench = std::make_unique<RegisterWindowBench>();
        device = &bench->AddDevice(1);
        // Registers 5 and 6 are set so the first reading has known values. Register 4 is left
        // alone, and the expected rows show it as "1".
        device->SetRegister(5, 1234);
        device->SetRegister(6, 42);
        device->SetRegister(22, 5001);
        window = bench->Open(1);
        QVERIFY(bench->opened);
        // This reading covers registers 4..6 and ends up as the bottom row, since newer rows are
        // added above it.
        ReadOnce(*window, 4, 3);
        // With replies dropped, the second reading becomes an error row whose slave address cell
        // stays empty. The flag is cleared right after so the third reading is answered.
        device->Options().dropReplies = true;
        ReadOnce(*window, 4, 3);
        device->Options().dropReplies = false;
        // Register 22 holds 5001, and its column 21 shows it as "50.01" in the expected rows. This
        // newest reading is row 0.
        ReadOnce(*window, 22, 1);
        QCOMPARE(window->RegisterList().rowCount(), 3);
        // The bench's save dialog hands back this path. Every test that saves overwrites the same
        // file, because the directory is kept across tests.
        bench->desktop.saveFileName = dir.filePath(QStringLiteral("list.csv"));
    }
    void cleanup() {
        // The window is destroyed first, while the bench it was opened on still exists.
        window.reset();
        bench.reset();
    }

    void savesAllRowsInDisplayOrderWithHiddenReserve() {
        QHeaderView* header = List()->horizontalHeader();
        // Column 3 is dragged to the front. The file must follow the header's visual order, not
        // the model's order.
        header->moveSection(header->visualIndex(3), 0);
        // The reserve columns are hidden, but they still appear in the expected file with their
        // headings and empty fields, so hiding does not drop them from a save.
        window->SetReserveColumnsHidden(true);
        window->RunListCommand(ListCommand::SaveAll);

        // Removing column 3 and putting it first gives the order 3, 0, 1, 2, 4, …, 75, which
        // matches the dragged header.
        std::vector<int> order = ListOrder();
        order.erase(order.begin() + 3);
        order.insert(order.begin(), 3);
        // The rows appear as the list shows them, newest first: register 22, then the silent
        // reading with its German error text, then registers 4..6.
        const std::string expected =
            HeaderLine(order) + Line(order, {{0, kTime}, {1, "1"}, {21, "50.01"}}) +
            Line(order, {{0, kTime}, {2, "Keine Verbindung zu Slave."}}) +
            Line(order, {{0, kTime}, {1, "1"}, {3, "1"}, {4, "1234"}, {5, "42"}});
        QCOMPARE(FileBytes(bench->desktop.saveFileName), QByteArray::fromStdString(expected));
        QCOMPARE(bench->TakeMessages(), QStringList{LoadText(10065)});
        // The offered name is the reading time with '_' in place of the space and '-' in place of
        // the colons.
        QCOMPARE(bench->desktop.offeredSaveName, QStringLiteral("2026-03-02_08-00-01_KORAVIN.csv"));
        // Once the export is finished, the bar is disabled and its maximum is set back to 1.
        QProgressBar* progress = window->findChild<QProgressBar*>(QStringLiteral("exportProgress"));
        QVERIFY(!progress->isEnabled());
        QCOMPARE(progress->maximum(), 1);
    }

    void savesTheSelectedRowsTopDown() {
        QItemSelectionModel* selection = List()->selectionModel();
        // Row 2 is marked before row 0. The file still lists row 0 first, so the saved order is
        // the list's top-down order, not the order of marking.
        selection->select(window->RegisterList().index(2, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection->select(window->RegisterList().index(0, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QProgressBar* progress = window->findChild<QProgressBar*>(QStringLiteral("exportProgress"));
        int maximumDuringExport = 0;
        // This records the largest maximum the bar had whenever its value changed. It reaches 3,
        // although only two of the three rows are marked.
        connect(progress, &QProgressBar::valueChanged, this,
                [&] { maximumDuringExport = std::max(maximumDuringExport, progress->maximum()); });
        window->RunListCommand(ListCommand::SaveMarked);

        const std::vector<int> order = ListOrder();
        const std::string expected =
            HeaderLine(order) + Line(order, {{0, kTime}, {1, "1"}, {21, "50.01"}}) +
            Line(order, {{0, kTime}, {1, "1"}, {3, "1"}, {4, "1234"}, {5, "42"}});
        QCOMPARE(FileBytes(bench->desktop.saveFileName), QByteArray::fromStdString(expected));
        QCOMPARE(maximumDuringExport, 3);

        // Nothing selected: the header alone, and still reported as saved.
        selection->clearSelection();
        bench->TakeMessages();
        // Passing true saves only the marked rows, the same as SaveMarked above. With nothing
        // marked, only the header line is written.
        window->SaveRegisterList(true);
        QCOMPARE(FileBytes(bench->desktop.saveFileName),
                 QByteArray::fromStdString(HeaderLine(order)));
        QCOMPARE(bench->TakeMessages(), QStringList{LoadText(10065)});
    }

    void fileThatCannotBeCreated() {
        // The subdirectory does not exist, so creating the file fails with ENOENT, which is 2.
        bench->desktop.saveFileName = dir.filePath(QStringLiteral("missing/list.csv"));
        window->SaveRegisterList(false);
        // The message names only the file, not its directory, and adds the error code on its own
        // line.
        QCOMPARE(bench->TakeMessages(),
                 QStringList{QString::fromUtf8(
                     "Datei 'list.csv' konnte nicht geöffnet werden\nFehlercode: 2\n")});
        // TakeMessages has just emptied the recorded messages, so a count of 0 shows that no
        // second box followed the failure.
        QCOMPARE(bench->desktop.messages.size(), 0U);
        QVERIFY(!window->findChild<QProgressBar*>(QStringLiteral("exportProgress"))->isEnabled());
    }

    void cancelledOrBareNames() {
        // An empty name stands for a cancelled dialog. Nothing is written and no message is shown.
        bench->desktop.saveFileName.clear();
        window->SaveRegisterList(false);
        QVERIFY(bench->TakeMessages().isEmpty());

        // The dialog adds the extension before it asks about replacing: a name it returns
        // without one is the file it asked about, and an older export beside it stays untouched.
        QFile older(dir.filePath(QStringLiteral("bare.csv")));
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older export\n");
        older.close();
        bench->desktop.saveFileName = dir.filePath(QStringLiteral("bare"));
        window->SaveRegisterList(false);
        QCOMPARE(bench->desktop.fileDialogs.back().defaultSuffix, QStringLiteral("csv"));
        QCOMPARE(FileBytes(dir.filePath(QStringLiteral("bare.csv"))), QByteArray("older export\n"));
        QVERIFY(FileBytes(dir.filePath(QStringLiteral("bare"))).startsWith("Datum"));
    }

    void contextMenuOverTheListOnly() {
        window->show(); // laid out as the technician sees it
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        std::vector<QStringList> shown;
        // Replacing the popup runner keeps the menu from running modally. It records each entry's
        // text, with "-" for separators, and hands back the delete-marked action as if the
        // technician had picked it.
        window->SetPopupRunner([&](QMenu& menu, const QPoint&) -> QAction* {
            QStringList texts;
            QAction* deleteMarked = nullptr;
            for (QAction* action : menu.actions()) {
                texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
                if (ListCommandOf(action) == ListCommand::DeleteMarked)
                    deleteMarked = action;
            }
            shown.push_back(texts);
            return deleteMarked;
        });
        // Row 1, the silent reading, is marked, so deleting the marked rows should remove only
        // that row.
        List()->selectionModel()->select(window->RegisterList().index(1, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QWidget* viewport = List()->viewport();
        const QPoint inside(10, 10);
        QContextMenuEvent click(QContextMenuEvent::Mouse, inside, viewport->mapToGlobal(inside));
        QApplication::sendEvent(viewport, &click);
        QCOMPARE(shown.size(), 1U);
        QCOMPARE(shown[0], (QStringList{LoadText(10073), LoadText(10074), QStringLiteral("-"),
                                        LoadText(10075), LoadText(10076), QStringLiteral("-"),
                                        LoadText(10077), LoadText(10078), QStringLiteral("-"),
                                        LoadText(10200)}));
        // Two rows remain. The registers 4..6 row moves up to row 1, and register 5's 1234 is in
        // column 4.
        QCOMPARE(window->RegisterList().rowCount(), 2);
        QCOMPARE(window->RegisterList().CellText(1, 4), QStringLiteral("1234"));

        // A mouse context event at the apply button's position goes to the window itself. It must
        // not open the list's menu.
        QWidget* apply = window->findChild<QWidget*>(QStringLiteral("applyButton"));
        const QPoint outside = apply->mapTo(window.get(), QPoint(5, 5));
        QContextMenuEvent elsewhere(QContextMenuEvent::Mouse, outside,
                                    window->mapToGlobal(outside));
        QApplication::sendEvent(window.get(), &elsewhere);
        // A keyboard context event over the list is ignored as well, so the menu opens only on a
        // mouse event inside the list's viewport.
        QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, inside,
                                   viewport->mapToGlobal(inside));
        QApplication::sendEvent(viewport, &keyboard);
        QCOMPARE(shown.size(), 1U);
    }

    void deletingAllRows() {
        // Deleting every row asks nothing, so no message is recorded.
        window->RunListCommand(ListCommand::DeleteAll);
        QCOMPARE(window->RegisterList().rowCount(), 0);
        QVERIFY(bench->TakeMessages().isEmpty());
    }

    void reserveColumnsHideAndComeBackAtTheirOpeningWidth() {
        QHeaderView* header = List()->horizontalHeader();
        // The opening widths are stored so the reserve columns can be checked after they come
        // back.
        std::vector<int> opening;
        for (int column = 0; column < 76; ++column)
            opening.push_back(header->sectionSize(column));
        // Column 4 is a reserve column. It is widened here so the test can show that the width it
        // returns with is its opening width, not 300.
        header->resizeSection(4, 300);
        header->resizeSection(16, 222); // the current, not reserve
        window->RunListCommand(ListCommand::HideReserve);
        int hidden = 0;
        // Thirteen columns end up hidden: the eleven reserve columns 4..14, plus columns 19 and 20
        // for registers 20 and 21.
        for (int column = 0; column < 76; ++column)
            if (header->sectionSize(column) == 0)
                ++hidden;
        QCOMPARE(hidden, 13);
        QCOMPARE(header->sectionSize(19), 0); // register 20
        QCOMPARE(header->sectionSize(16), 222);

        window->RunListCommand(ListCommand::ShowReserve);
        // After they are shown again, each reserve column is back at its opening width, and only
        // column 16 keeps the 222 set above.
        for (int column = 0; column < 76; ++column)
            QCOMPARE(header->sectionSize(column),
                     column == 16 ? 222 : opening[std::size_t(column)]);
    }

    // Closing asks only while the list holds readings that no save of every row took in: a list
    // saved whole, or emptied, closes at once (the question's ways are in tst_register_window).
    void closingAsksWhileReadingsAreUnsaved_data() {
        // Each step is a word that the test below turns into an action. The rows cover the cases
        // where a save of every row, or emptying the list, makes the close go ahead without
        // asking.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("asked");
        QTest::newRow("read") << QStringList{} << true;
        QTest::newRow("saved") << QStringList{u"save all"_qs} << false;
        QTest::newRow("saved, read again") << QStringList{u"save all"_qs, u"read"_qs} << true;
        QTest::newRow("every row marked and saved")
            << QStringList{u"mark all"_qs, u"save marked"_qs} << true;
        QTest::newRow("saving failed") << QStringList{u"save fails"_qs} << true;
        QTest::newRow("list deleted") << QStringList{u"delete all"_qs} << false;
        QTest::newRow("every row marked and deleted")
            << QStringList{u"mark all"_qs, u"delete marked"_qs} << false;
        QTest::newRow("one row deleted")
            << QStringList{u"mark one"_qs, u"delete marked"_qs} << true;
        QTest::newRow("saved, one row deleted")
            << QStringList{u"save all"_qs, u"mark one"_qs, u"delete marked"_qs} << false;
        QTest::newRow("deleted, read again") << QStringList{u"delete all"_qs, u"read"_qs} << true;
    }
    // An unknown step name fails the row through QFAIL instead of being skipped quietly.
    void closingAsksWhileReadingsAreUnsaved() {
        QFETCH(QStringList, steps);
        QFETCH(bool, asked);
        window->show();
        QItemSelectionModel* selection = List()->selectionModel();
        for (const QString& step : steps) {
            if (step == u"read") {
                ReadOnce(*window, 4, 3);
            } else if (step == u"save all" || step == u"save fails") {
                if (step == u"save fails")
                    bench->desktop.saveFileName = dir.filePath(QStringLiteral("missing/list.csv"));
                window->RunListCommand(ListCommand::SaveAll);
            } else if (step == u"save marked") {
                window->RunListCommand(ListCommand::SaveMarked);
            } else if (step == u"delete all") {
                window->RunListCommand(ListCommand::DeleteAll);
            } else if (step == u"delete marked") {
                window->RunListCommand(ListCommand::DeleteMarked);
            } else if (step == u"mark all") {
                List()->selectAll();
            } else if (step == u"mark one") {
                selection->select(window->RegisterList().index(1, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
            } else {
                QFAIL(qPrintable(step));
            }
        }
        // Messages from the steps, such as a failed save, are discarded so only the close's own
        // question is compared.
        bench->TakeMessages();
        // Cancel is queued so that a close which asks leaves the window open. That is why
        // visibility matches "asked" at the end.
        bench->desktop.answers.push_back(MessageResult::Cancel);
        window->close();
        QCOMPARE(bench->TakeMessages(), asked ? QStringList{LoadText(10070)} : QStringList{});
        QCOMPARE(window->isVisible(), asked);
    }

    // The flag switches the list's headings, the error texts in its cells and those of a CSV file.
    // A column at its heading's width follows the new heading; a hidden or a resized one does not.
    void aLanguageSwitchRetitlesTheListAndItsExport() {
        QHeaderView* header = List()->horizontalHeader();
        // Both the hidden reserve columns and the resized frequency column must keep their widths
        // through the switch.
        window->SetReserveColumnsHidden(true);
        header->resizeSection(21, 99); // the frequency
        const int conversionFactor = header->sectionSize(3);
        ApplyGuiLanguage(kUsEnglish);
        // The scope guard switches back to German even when a QCOMPARE below fails and returns
        // early, so later tests still see German texts.
        const auto restore = qScopeGuard([] { ApplyGuiLanguage(kGerman); });

        QAbstractItemModel* model = List()->model();
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(),
                 QStringLiteral("date [YYYY-MM-DD hh:mm:ss]"));
        QCOMPARE(model->headerData(3, Qt::Horizontal).toString(),
                 QStringLiteral("[4] conversion factor"));
        QCOMPARE(model->headerData(75, Qt::Horizontal).toString(),
                 QStringLiteral("[76] circular buffer[49][mA]"));
        // Row 1 is the silent reading. Its error cell is translated along with the headings.
        QCOMPARE(model->index(1, 2).data().toString(), QStringLiteral("no connection to slave"));
        QVERIFY(header->sectionSize(3) > conversionFactor);
        // A column left at its heading's width becomes the new heading's text width plus 15
        // pixels.
        QCOMPARE(header->sectionSize(3),
                 List()->fontMetrics().horizontalAdvance(u"[4] conversion factor"_qs) + 15);
        QCOMPARE(header->sectionSize(4), 0);
        QCOMPARE(header->sectionSize(21), 99);

        window->RunListCommand(ListCommand::SaveAll);
        const QList<QByteArray> lines = FileBytes(bench->desktop.saveFileName).split('\n');
        QCOMPARE(lines[0].split(';').mid(0, 4),
                 (QList<QByteArray>{"date [YYYY-MM-DD hh:mm:ss]", "slave address", "error message",
                                    "[4] conversion factor"}));
        QCOMPARE(lines[2].split(';')[2], QByteArray("no connection to slave"));
        window->RunListCommand(ListCommand::ShowReserve);
        // A reserve column shown after the switch takes the width of its English heading, using
        // the same rule of text width plus 15.
        QCOMPARE(header->sectionSize(4),
                 List()->fontMetrics().horizontalAdvance(u"[5] reserve"_qs) + 15);
    }

private:
    // The view is looked up by object name on every call, so it always belongs to the current
    // test's window.
    QTableView* List() { return window->findChild<QTableView*>(QStringLiteral("registerList")); }

    // A single directory serves every test in the object and is removed when the object is
    // destroyed.
    QTemporaryDir dir;
    std::unique_ptr<RegisterWindowBench> bench;
    // The device belongs to the bench. After cleanup this pointer dangles until the next init sets
    // it again.
    sim::Device* device = nullptr;
    std::unique_ptr<RegisterWindow> window;
};

// QTEST_MAIN creates the application that the widgets need and runs every private slot, calling
// init and cleanup around each test.
QTEST_MAIN(RegisterListMenuTest)
#include "tst_register_list_menu.moc"
