// The register list as assistive technology reads it: the same answers as Qt's own accessible
// table gives for a plain QTableView, cells that stay on their reading while readings arrive at
// the top or rows are deleted, and no persistent model index for a cell that was read.
#include "register_window_fixture.h"

#include "device/history/register_list_model.h"
#include "device/history/register_list_view.h"

#include "app/language.h"
#include "app/texts.h"
#include "link/register_map.h"

#include <QAccessible>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace koravin;
using namespace koravin::test;

namespace {

// A reading whose cells tell it apart: slave i % 256, register 4 = i * 100 + 4, and every fifth
// (3, 8, 13, ...) a failure.
RegisterRow Reading(int i) {
    RegisterRow row;
    row.SetTime(1772438400 + i);
    if (i % 5 == 3) {
        row.SetError(ReplyStatus::NothingReceived);
        return row;
    }
    row.SetSlave(static_cast<std::uint8_t>(i));
    for (int address = kFirstColumnRegister; address < kRegisterCount; ++address)
        row.SetValue(address, static_cast<std::uint16_t>(i * 100 + address));
    return row;
}

// The model with its count of persistent indexes, which every insertion at the top moves.
class CountingModel : public RegisterListModel {
public:
    using RegisterListModel::RegisterListModel;
    qsizetype PersistentIndexes() const { return persistentIndexList().size(); }
};

// A view set up as the register window sets up its list.
template <typename View> std::unique_ptr<View> ListView(QAbstractItemModel& model) {
    auto view = std::make_unique<View>();
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->setModel(&model);
    view->resize(900, 300);
    view->horizontalHeader()->resizeSection(5, 0); // a hidden reserve column
    return view;
}

QAccessibleInterface* Accessible(QWidget& widget) {
    return QAccessible::queryAccessibleInterface(&widget);
}
QAccessibleTableInterface* Table(QWidget& widget) {
    return Accessible(widget)->tableInterface();
}

// What a screen reader learns of the children of a table at offset on the screen. Qt's table makes
// a new header at each columnHeaderCells() and leaves it to the caller (ownsHeaders).
struct Reader {
    QAccessibleInterface* table;
    QPoint offset;
    bool ownsHeaders;

    QString Describe(QAccessibleInterface* child) const;
};

QString Reader::Describe(QAccessibleInterface* child) const {
    if (!child)
        return QStringLiteral("(none)");
    const QAccessible::State state = child->state();
    QString text = QStringLiteral("role %1 '%2' at %3,%4 %5x%6 index %7 parent %8 state")
                       .arg(child->role())
                       .arg(child->text(QAccessible::Name))
                       .arg(child->rect().x() - offset.x())
                       .arg(child->rect().y() - offset.y())
                       .arg(child->rect().width())
                       .arg(child->rect().height())
                       .arg(table->indexOfChild(child))
                       .arg(child->parent() == table);
    for (const auto& [set, name] : {std::pair{bool(state.selected), "selected"},
                                    {bool(state.focused), "focused"},
                                    {bool(state.selectable), "selectable"},
                                    {bool(state.focusable), "focusable"},
                                    {bool(state.extSelectable), "extSelectable"},
                                    {bool(state.invisible), "invisible"}})
        if (set)
            text += QLatin1Char(' ') + QLatin1String(name);
    if (QAccessibleTableCellInterface* cell = child->tableCellInterface()) {
        text += QStringLiteral(" cell %1,%2").arg(cell->rowIndex()).arg(cell->columnIndex());
        text += cell->table() == table ? QStringLiteral(" this table") : QStringLiteral(" other");
        for (QAccessibleInterface* header : cell->columnHeaderCells()) {
            text += QStringLiteral(" under '%1'").arg(header->text(QAccessible::Name));
            if (ownsHeaders)
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(header));
        }
        text += cell->isSelected() ? QStringLiteral(" selected") : QString();
    }
    return text;
}

} // namespace

class RegisterListAccessibleTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SetCurrentLanguage(kGerman); }

    // Qt's accessible table on a plain QTableView is the reference: every child a screen reader
    // can reach, by number, by row and column, at a point, as the current one and the selected
    // ones, reads the same in the register list. The numbers are the view's event numbering.
    void readsAsQtsOwnTable() {
        RegisterListModel model(RegisterColumnTitles());
        for (int i = 0; i < 40; ++i)
            model.InsertReading(Reading(i));
        auto ours = ListView<RegisterListView>(model);
        auto qts = ListView<QTableView>(model);
        for (QTableView* view : {static_cast<QTableView*>(ours.get()), qts.get()}) {
            view->show();
            QVERIFY(QTest::qWaitForWindowExposed(view));
            view->setCurrentIndex(model.index(3, 7));
            view->selectionModel()->select(model.index(2, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        QAccessibleInterface* ourTable = Accessible(*ours);
        QAccessibleInterface* qtTable = Accessible(*qts);
        QVERIFY(ourTable->tableInterface());
        const QPoint ourOrigin = ours->mapToGlobal(QPoint());
        const QPoint qtOrigin = qts->mapToGlobal(QPoint());
        const Reader our{ourTable, ourOrigin, false};
        const Reader qt{qtTable, qtOrigin, true};
        QCOMPARE(ourTable->role(), qtTable->role());
        QCOMPARE(ourTable->childCount(), qtTable->childCount());
        QCOMPARE(ourTable->childCount(), (40 + 1) * (76 + 1));

        const int columns = 76 + 1;
        // The corner between the headers: nothing to read (Qt's calls it visible, though the
        // vertical header is hidden).
        QCOMPARE(ourTable->child(0)->role(), qtTable->child(0)->role());
        QCOMPARE(ourTable->child(0)->text(QAccessible::Name), QString());
        QVERIFY(ourTable->child(0)->state().invisible);
        // Column headers, row headers, cells seen, hidden and scrolled away.
        for (const int index : {1, 3, 76, columns, columns + 1, columns + 2, columns + 3,
                                columns + 6, 3 * columns + 2, 4 * columns + 8, 40 * columns + 76}) {
            QCOMPARE(our.Describe(ourTable->child(index)), qt.Describe(qtTable->child(index)));
        }
        QAccessibleTableInterface* ourCells = ourTable->tableInterface();
        QAccessibleTableInterface* qtCells = qtTable->tableInterface();
        for (const auto& [row, column] : {std::pair{0, 0}, {2, 2}, {3, 7}, {39, 75}, {12, 5}}) {
            QCOMPARE(our.Describe(ourCells->cellAt(row, column)),
                     qt.Describe(qtCells->cellAt(row, column)));
            QCOMPARE(ourCells->cellAt(row, column),
                     ourTable->child((row + 1) * columns + column + 1));
        }
        QCOMPARE(our.Describe(ourTable->focusChild()), qt.Describe(qtTable->focusChild()));
        const QPoint cell =
            ours->viewport()->mapToGlobal(ours->visualRect(model.index(1, 2)).center());
        QCOMPARE(our.Describe(ourTable->childAt(cell.x(), cell.y())),
                 qt.Describe(qtTable->childAt(cell.x() - ourOrigin.x() + qtOrigin.x(),
                                              cell.y() - ourOrigin.y() + qtOrigin.y())));
        for (const int column : {0, 2, 3, 21, 75})
            QCOMPARE(ourCells->columnDescription(column), qtCells->columnDescription(column));
        QCOMPARE(ourCells->rowCount(), qtCells->rowCount());
        QCOMPARE(ourCells->columnCount(), qtCells->columnCount());
        QCOMPARE(ourCells->selectedRows(), qtCells->selectedRows());
        QCOMPARE(ourCells->selectedCellCount(), qtCells->selectedCellCount());
        QCOMPARE(ourCells->isRowSelected(2), true);
        QCOMPARE(ourTable->text(QAccessible::Name), qtTable->text(QAccessible::Name));
        QCOMPARE(ourTable->state().focusable, qtTable->state().focusable);
    }

    // A screen reader holds on to the cells it read. Readings arriving at the top move them down
    // with their reading; deleted rows take their cells with them, and the cells above follow.
    void cellsStayOnTheirReading() {
        RegisterListModel model(RegisterColumnTitles());
        for (int i = 0; i < 10; ++i)
            model.InsertReading(Reading(i));
        auto view = ListView<RegisterListView>(model);
        QAccessibleInterface* table = Accessible(*view);
        QAccessibleTableInterface* cells = table->tableInterface();
        // Row 0 is reading 9, row 9 reading 0; column 3 shows register 4.
        QAccessibleInterface* newest = cells->cellAt(0, 3);
        QAccessibleInterface* middle = cells->cellAt(4, 3);
        QAccessibleInterface* oldest = cells->cellAt(9, 3);
        QAccessibleInterface* header = table->child(4);
        const QAccessible::Id newestId = QAccessible::uniqueId(newest);
        const QAccessible::Id middleId = QAccessible::uniqueId(middle);
        QCOMPARE(middle->text(QAccessible::Name), QStringLiteral("504"));

        for (int i = 10; i < 13; ++i)
            model.InsertReading(Reading(i));
        QCOMPARE(newest->tableCellInterface()->rowIndex(), 3);
        QCOMPARE(newest->text(QAccessible::Name), QStringLiteral("904"));
        QCOMPARE(cells->cellAt(3, 3), newest);
        QCOMPARE(table->indexOfChild(middle), (7 + 1) * 77 + 3 + 1);
        QCOMPARE(cells->cellAt(12, 3), oldest);
        QCOMPARE(cells->cellAt(0, 3)->text(QAccessible::Name), QStringLiteral("1204"));
        QCOMPARE(table->child(4), header);

        // Rows 2..4 (readings 10, 9, 8) go: their cells with them; above and below stay right.
        QAccessibleInterface* above = cells->cellAt(1, 3);
        view->selectionModel()->select(QItemSelection(model.index(2, 0), model.index(4, 0)),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        model.RemoveRows({2, 3, 4});
        QCOMPARE(QAccessible::accessibleInterface(newestId), nullptr);
        QCOMPARE(QAccessible::accessibleInterface(middleId), middle);
        QCOMPARE(middle->tableCellInterface()->rowIndex(), 4);
        QCOMPARE(middle->text(QAccessible::Name), QStringLiteral("504"));
        QCOMPARE(above->tableCellInterface()->rowIndex(), 1);
        QCOMPARE(above->text(QAccessible::Name), QStringLiteral("1104"));
        QCOMPARE(cells->cellAt(9, 3), oldest);
        QCOMPARE(oldest->text(QAccessible::Name), QStringLiteral("4"));

        // Deleting the whole list leaves none; what is read afterwards is new.
        model.Clear();
        QCOMPARE(QAccessible::accessibleInterface(middleId), nullptr);
        QCOMPARE(table->childCount(), 77);
        model.InsertReading(Reading(20));
        QCOMPARE(cells->cellAt(0, 3)->text(QAccessible::Name), QStringLiteral("2004"));
        QCOMPARE(table->child(4)->text(QAccessible::Name), QStringLiteral("[4] Wandlerfaktor"));
    }

    // The fault this table exists for: Qt's keeps a persistent index per cell read, which every
    // insertion at the top then moves. Reading the cells of 200 rows must leave the model with
    // only the view's own persistent indexes (the current cell, the selection).
    void readingCellsLeavesNoPersistentIndexes() {
        CountingModel model(RegisterColumnTitles());
        for (int i = 0; i < 250; ++i)
            model.InsertReading(Reading(i));
        auto view = ListView<RegisterListView>(model);
        view->setCurrentIndex(model.index(0, 0));
        const qsizetype viewsOwn = model.PersistentIndexes();
        QAccessibleTableInterface* cells = Table(*view);
        int read = 0;
        for (int row = 0; row < 200; ++row)
            for (int column = 0; column < 76; ++column)
                read += !cells->cellAt(row, column)->text(QAccessible::Name).isNull();
        QCOMPARE(read, 200 * 76);
        QCOMPARE(model.PersistentIndexes(), viewsOwn);

        // A plain QTableView's table, Qt's own, shows what the register list avoids.
        auto plain = ListView<QTableView>(model);
        const qsizetype before = model.PersistentIndexes();
        for (int column = 0; column < 76; ++column)
            Table(*plain)->cellAt(100, column);
        QCOMPARE(model.PersistentIndexes(), before + 76);
    }

    // In the window: the list is named, its headings and cells read as shown, the current row
    // is the focus child, and after the flag's switch the headings read in the new language.
    void theWindowsListReadsAsShown() {
        RegisterWindowBench bench;
        bench.AddDevice(1);
        auto window = bench.Open(1);
        QVERIFY(bench.opened);
        auto* list = Control<RegisterListView>(*window, "registerList");
        QVERIFY(list);
        for (int reading = 0; reading < 2; ++reading) {
            window->findChild<QPushButton*>(QStringLiteral("readButton"))->click();
            QVERIFY(RegisterWindowBench::Settle(*window));
        }
        QCOMPARE(window->RegisterList().rowCount(), 2);
        list->setCurrentIndex(window->RegisterList().index(1, 1));

        QAccessibleInterface* table = Accessible(*list);
        QCOMPARE(table->role(), QAccessible::Table);
        QCOMPARE(table->text(QAccessible::Name), LoadText(10256));
        QAccessibleTableInterface* cells = table->tableInterface();
        QCOMPARE(cells->columnDescription(3), QStringLiteral("[4] Wandlerfaktor"));
        QCOMPARE(cells->cellAt(0, 1)->text(QAccessible::Name), QStringLiteral("1"));
        QCOMPARE(cells->cellAt(1, 3)->text(QAccessible::Name),
                 window->RegisterList().CellText(1, 3));
        QCOMPARE(table->focusChild(), cells->cellAt(1, 1));

        ApplyGuiLanguage(kUsEnglish);
        const auto restore = qScopeGuard([] { ApplyGuiLanguage(kGerman); });
        QCOMPARE(cells->columnDescription(3), QStringLiteral("[4] conversion factor"));
        QCOMPARE(cells->cellAt(1, 3)->tableCellInterface()->columnHeaderCells()[0]->text(
                     QAccessible::Name),
                 QStringLiteral("[4] conversion factor"));
    }
};

QTEST_MAIN(RegisterListAccessibleTest)
#include "tst_register_list_accessible.moc"
