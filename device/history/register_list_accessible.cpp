/*
 * Gives the register list view an accessible table whose cells and headers know their row by its
 * distance from the bottom of the list, so that rows inserted at the top leave them untouched.
 * RegisterListFactory makes a RegisterListAccessible for each RegisterListView. Its child()
 * creates a TableHeader or TableCell the first time a number is asked for, registers it with
 * QAccessible and keeps its id under the child's Place. FollowModel listens to the model's
 * about-to-change signals: MoveRowChildren shifts or drops row children for insertions and
 * removals, and other rearrangements drop every child. The children hold only the view and their
 * place, and read text, geometry and state from the view and model on every query.
 */
#include "register_list_accessible.h"

#include "register_list_view.h"

#include <QAccessibleWidget>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>

#include <cstdint>
#include <unordered_map>

namespace koravin {

namespace {

// The table's children are numbered as QTableView numbers them in its accessibility events: a
// first row of headers (the corner, then one header per column) and a first column of row
// headers, so that cell (row, column) is child (row + 1) * (columns + 1) + column + 1.
constexpr int kHeaderRows = 1;
// Worked with 3 columns: cell (0, 0) is child (0 + 1) * 4 + 0 + 1 = 5, the header of column 2 is
// child 0 * 4 + 2 + 1 = 3, and child 0 is the corner.
constexpr int kHeaderColumns = 1;

// Where a child stands: its column (-1 for a row header) and its row counted from the bottom of
// the list (-1 for the column headers). Rows inserted above a child leave its place unchanged.
struct Place {
    int fromBottom;
    int column;

    bool IsHeaderRow() const { return fromBottom < 0; }
    bool IsHeaderColumn() const { return column < 0; }
    std::uint64_t Key() const {
        // Both parts are shifted by one so that -1 becomes 0 and fits an unsigned half: fromBottom
        // -1 with column 2 gives key 3, and fromBottom 0 with column -1 gives 1 << 32. Distinct
        // places at or above -1 therefore never share a key.
        return (std::uint64_t(std::uint32_t(fromBottom + 1)) << 32) | std::uint32_t(column + 1);
    }
};

// A cell or header of the table: it reads what it shows from the view when asked.
class TableChild : public QAccessibleInterface {
public:
    TableChild(QTableView* view, Place place) : m_view(view), m_place(place) {}

    Place GetPlace() const { return m_place; }
    void SetPlace(Place place) { m_place = place; }
    QTableView* View() const { return m_view; }
    // The row in the model, -1 for a header row or a row no longer there.
    int Row() const {
        // Converts the stored distance back into a model row. With 10 rows, fromBottom 0 is row 9
        // and fromBottom 9 is row 0; fromBottom 12 would give -3, which is reported as -1.
        if (!m_view || !m_view->model() || m_place.IsHeaderRow())
            return -1;
        const int row = m_view->model()->rowCount() - 1 - m_place.fromBottom;
        return row >= 0 ? row : -1;
    }

    // True while the view exists and has a model; TableCell narrows this further to places that
    // still name a model index.
    bool isValid() const override { return m_view && m_view->model(); }
    // The children have no QObject of their own: everything they report is read from m_view.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    // The interface QAccessible holds for the view; columnHeaderCells and rowHeaderCells cast it
    // to RegisterListAccessible, so they rely on the factory having made it.
    QAccessibleInterface* parent() const override {
        return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
    }
    // Headers and cells are leaves: no children, no hit-testing below them, and setText is
    // ignored.
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

private:
    QPointer<QTableView> m_view;
    Place m_place;
};

// A header: a column's, a row's (hidden with the vertical header) or the corner between them.
class TableHeader : public TableChild {
public:
    using TableChild::TableChild;

    // The place with both a header row and a header column is the corner, reported as a Pane with
    // no name and no rectangle.
    QAccessible::Role role() const override {
        if (GetPlace().IsHeaderRow())
            return GetPlace().IsHeaderColumn() ? QAccessible::Pane : QAccessible::ColumnHeader;
        return QAccessible::RowHeader;
    }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid() || role() == QAccessible::Pane)
            return {};
        // A column header asks the model for the horizontal title of its column; a row header asks
        // for the vertical header data of its current model row.
        return role() == QAccessible::ColumnHeader
                   ? View()->model()->headerData(GetPlace().column, Qt::Horizontal).toString()
                   : View()->model()->headerData(Row(), Qt::Vertical).toString();
    }
    // Global coordinates: the section's offset inside the header viewport, added to the viewport's
    // screen origin. Across the header it spans the header's full height or width. It is empty for
    // the corner or for a row that is gone.
    QRect rect() const override {
        const QHeaderView* header = Header();
        const int section = Section();
        if (!header || section < 0)
            return {};
        const QPoint origin = header->viewport()->mapToGlobal(QPoint(0, 0));
        const int position = header->sectionViewportPosition(section);
        const int size = header->sectionSize(section);
        return header->orientation() == Qt::Horizontal
                   ? QRect(origin.x() + position, origin.y(), size, header->height())
                   : QRect(origin.x(), origin.y() + position, header->width(), size);
    }
    QAccessible::State state() const override {
        // As Qt's headers: visible while their header is, also when scrolled away; but a column
        // hidden by a width of 0 (the reserve columns) is not seen.
        QAccessible::State state;
        const QHeaderView* header = Header();
        // For the corner, Header() is null, so the test stops before sectionSize could be asked
        // about a section of -1.
        if (!header || !header->isVisible() || header->sectionSize(Section()) == 0)
            state.invisible = true;
        return state;
    }

private:
    // Null for the corner or when the view or its model is gone; every geometry and state query
    // goes through this check.
    const QHeaderView* Header() const {
        if (!isValid() || role() == QAccessible::Pane)
            return nullptr;
        return role() == QAccessible::ColumnHeader ? View()->horizontalHeader()
                                                   : View()->verticalHeader();
    }
    // The section is the column for a column header and the current model row for a row header,
    // which is -1 once that row has left the model.
    int Section() const { return role() == QAccessible::ColumnHeader ? GetPlace().column : Row(); }
};

// A cell: its text, where it is on the screen, whether it is selected or current.
class TableCell : public TableChild,
                  public QAccessibleTableCellInterface,
                  public QAccessibleActionInterface {
public:
    using TableChild::TableChild;

    // Rebuilt from the current row count on every call, so the same object names the same reading
    // while rows arrive above it.
    QModelIndex Index() const {
        const int row = Row();
        return row < 0 ? QModelIndex() : View()->model()->index(row, GetPlace().column);
    }

    // A cell is valid only while its place still names a model index, not merely while the view
    // exists.
    bool isValid() const override { return TableChild::isValid() && Index().isValid(); }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QString text(QAccessible::Text t) const override {
        const QModelIndex index = Index();
        if (!index.isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            // Prefers the accessible text role and falls back to the display text when that role
            // is empty.
            const QString text = index.data(Qt::AccessibleTextRole).toString();
            return text.isEmpty() ? index.data(Qt::DisplayRole).toString() : text;
        }
        case QAccessible::Description:
            return index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    QRect rect() const override {
        const QModelIndex index = Index();
        if (!index.isValid())
            return {};
        // visualRect is in viewport coordinates; a null rectangle is returned unmoved so that
        // callers still see it as empty.
        QRect area = View()->visualRect(index);
        if (!area.isNull())
            area.translate(View()->viewport()->mapToGlobal(QPoint(0, 0)));
        return area;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        const QModelIndex index = Index();
        if (!index.isValid())
            return state;
        const QTableView* view = View();
        // A cell scrolled out of the view's screen area is invisible; a null rect never intersects
        // anything, so it counts as invisible too.
        if (!QRect(view->mapToGlobal(QPoint(0, 0)), view->size()).intersects(rect()))
            state.invisible = true;
        const QItemSelectionModel* selection = view->selectionModel();
        if (selection && selection->isSelected(index))
            state.selected = true;
        if (selection && selection->currentIndex() == index)
            state.focused = true;
        const Qt::ItemFlags flags = index.flags();
        // Only selectable items are focusable, and they carry the multi- or extended-selection
        // flag that matches the view's mode.
        if (flags & Qt::ItemIsSelectable) {
            state.selectable = true;
            state.focusable = true;
            state.multiSelectable = view->selectionMode() == QAbstractItemView::MultiSelection;
            state.extSelectable = view->selectionMode() == QAbstractItemView::ExtendedSelection;
        }
        if (flags & Qt::ItemIsEditable)
            state.editable = true;
        return state;
    }
    // Answers only the table cell and action interfaces; every other type gets nullptr rather than
    // a base-class answer.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // The table cell interface.
    bool isSelected() const override { return state().selected; }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override;
    // Row and column come from the live place, and each cell spans exactly one row and one column.
    int columnIndex() const override { return GetPlace().column; }
    int rowIndex() const override { return Row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // The action interface: the toggle selects or deselects the cell as a click does.
    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// The register list as assistive technology sees it: a table of cells under their column
// headers. Each child is made when first asked for and kept under its place until its row goes.
class RegisterListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    // Reports the whole view with the Table role; its children appear only when child() is called.
    explicit RegisterListAccessible(QTableView* view)
        : QAccessibleWidget(view, QAccessible::Table) {}
    // Removes every interface it registered, so no child survives the table it belongs to.
    ~RegisterListAccessible() override { DeleteChildren(); }

    QTableView* View() const { return qobject_cast<QTableView*>(object()); }
    QAbstractItemModel* Model() const {
        const QTableView* view = View();
        return view ? view->model() : nullptr;
    }

    // The number of a cell (row, column), of a column header (row -1) or a row header
    // (column -1); -1 without a model.
    int ChildIndex(int row, int column) const {
        const QAbstractItemModel* model = Model();
        if (!model)
            return -1;
        // Row -1 addresses the column headers and column -1 the row headers. For example, with 3
        // columns, row 2 column 1 gives (2 + 1) * 4 + 1 + 1 = 14.
        return (row + kHeaderRows) * (model->columnCount() + kHeaderColumns) + column +
               kHeaderColumns;
    }

    // QAccessibleInterface
    int childCount() const override {
        const QAbstractItemModel* model = Model();
        // The count includes the header row and header column: 10 rows of 3 columns give 11 * 4 =
        // 44 children.
        return model ? (model->rowCount() + kHeaderRows) * (model->columnCount() + kHeaderColumns)
                     : 0;
    }
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override {
        const QTableView* view = View();
        if (!view || !view->model())
            return nullptr;
        // The screen point is mapped into the viewport before indexAt. Only cells are found this
        // way; a point over a header returns nullptr.
        const QModelIndex index = view->indexAt(view->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QTableView* view = View();
        const QModelIndex current = view ? view->currentIndex() : QModelIndex();
        // The view's current index decides the focused child, which is created on demand like any
        // other.
        return current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        // Only the table interface is added here; everything else falls back to the widget's
        // answers.
        return QAccessibleWidget::interface_cast(type);
    }

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        const QAbstractItemModel* model = Model();
        if (!model || row < 0 || row >= model->rowCount() || column < 0 ||
            column >= model->columnCount())
            return nullptr;
        // Out-of-range coordinates return nullptr before child() could misread them as a header or
        // another cell.
        return child(ChildIndex(row, column));
    }
    int selectedCellCount() const override {
        const QItemSelectionModel* selection = Selection();
        // Counts individual selected cells, so a fully selected row of 3 columns counts as 3.
        return selection ? int(selection->selectedIndexes().size()) : 0;
    }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        if (const QItemSelectionModel* selection = Selection())
            for (const QModelIndex& index : selection->selectedIndexes())
                cells.append(cellAt(index.row(), index.column()));
        return cells;
    }
    QString columnDescription(int column) const override {
        const QAbstractItemModel* model = Model();
        return model ? model->headerData(column, Qt::Horizontal).toString() : QString();
    }
    QString rowDescription(int row) const override {
        const QAbstractItemModel* model = Model();
        return model ? model->headerData(row, Qt::Vertical).toString() : QString();
    }
    // These counts come from selectedColumns and selectedRows, which list only columns or rows
    // selected in full.
    int selectedColumnCount() const override { return int(selectedColumns().size()); }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override {
        const QAbstractItemModel* model = Model();
        return model ? model->columnCount() : 0;
    }
    int rowCount() const override {
        const QAbstractItemModel* model = Model();
        return model ? model->rowCount() : 0;
    }
    QList<int> selectedColumns() const override {
        QList<int> columns;
        if (const QItemSelectionModel* selection = Selection())
            for (const QModelIndex& index : selection->selectedColumns())
                columns.append(index.column());
        return columns;
    }
    QList<int> selectedRows() const override {
        QList<int> rows;
        if (const QItemSelectionModel* selection = Selection())
            for (const QModelIndex& index : selection->selectedRows())
                rows.append(index.row());
        return rows;
    }
    bool isColumnSelected(int column) const override {
        const QItemSelectionModel* selection = Selection();
        return selection && selection->isColumnSelected(column);
    }
    bool isRowSelected(int row) const override {
        const QItemSelectionModel* selection = Selection();
        return selection && selection->isRowSelected(row);
    }
    // Row and column operations share Select, with -1 marking the unused coordinate.
    bool selectRow(int row) override { return Select(row, -1, true); }
    bool selectColumn(int column) override { return Select(-1, column, true); }
    bool unselectRow(int row) override { return Select(row, -1, false); }
    bool unselectColumn(int column) override { return Select(-1, column, false); }
    // The view reports its model's changes only while assistive technology is active; the
    // children follow the model itself (FollowModel), so nothing is left to do here.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    // Null when the view is gone; every selection query treats that as nothing selected.
    QItemSelectionModel* Selection() const {
        const QTableView* view = View();
        return view ? view->selectionModel() : nullptr;
    }
    // Selects or deselects a whole row (column -1) or column (row -1), as the view's selection
    // mode and behaviour allow.
    bool Select(int row, int column, bool select);
    // Keeps the children's places right while the model behind the view changes. Connected last,
    // the children move before the rows do, after the view and its selection have looked at them.
    void FollowModel(QAbstractItemModel* model) const;
    // Gives each row child the place move gives it; drops those it gives none (a negative one).
    template <typename Move> void MoveRowChildren(Move move) const;
    void DeleteChildren() const;

    // Place key to registered interface id. The ids belong to this table: DeleteChildren and
    // MoveRowChildren are the places that delete them. It is mutable because the const child()
    // creates children on demand.
    mutable std::unordered_map<std::uint64_t, QAccessible::Id> m_children;
    // Compared with the view's model in child(): when they differ, all children are dropped and
    // the new model is followed.
    mutable QPointer<QAbstractItemModel> m_model; // the model the children follow
    // Context object for the model connections: they are tied to its lifetime, which ends with the
    // table.
    mutable QObject m_modelConnections;           // their context: they end with the table
};

// Converts a child number into a Place, returns the interface already kept under it, or else
// creates, registers and keeps a new header or cell.
QAccessibleInterface* RegisterListAccessible::child(int index) const {
    QTableView* view = View();
    if (!view || !view->model() || index < 0 || index >= childCount())
        return nullptr;
    // The first call, or a call after the view got another model, discards every child, whose
    // places were computed against the old row count, and connects to the current model.
    if (m_model != view->model())
        FollowModel(view->model());
    const int columns = view->model()->columnCount() + kHeaderColumns;
    // Worked with 10 rows and 3 columns (4 per row): index 9 gives row 1, column 0, fromBottom 10
    // - 1 - 1 = 8; index 4 gives row 0, column -1, a row header; index 2 gives row -1, the header
    // of column 1.
    const int row = index / columns - kHeaderRows;
    const int column = index % columns - kHeaderColumns;
    const Place place{row < 0 ? -1 : view->model()->rowCount() - 1 - row, column};
    // Returning the kept interface keeps one object, and one id, per place across queries.
    if (const auto known = m_children.find(place.Key()); known != m_children.end())
        return QAccessible::accessibleInterface(known->second);

    QAccessibleInterface* made = nullptr;
    if (place.IsHeaderRow() || place.IsHeaderColumn())
        made = new TableHeader(view, place);
    else
        made = new TableCell(view, place);
    // Registration gives the interface an id under which QAccessible keeps it until
    // deleteAccessibleInterface removes it.
    m_children.emplace(place.Key(), QAccessible::registerAccessibleInterface(made));
    return made;
}

int RegisterListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // Interfaces that are not TableChild, or that belong to another view, are not children of this
    // table.
    const auto* ours = dynamic_cast<const TableChild*>(child);
    if (!ours || ours->View() != View())
        return -1;
    const Place place = ours->GetPlace();
    // Column headers keep their number; other children are numbered from their current model row,
    // and -1 is returned once that row is gone.
    if (place.IsHeaderRow())
        return ChildIndex(-1, place.column);
    const int row = ours->Row();
    return row < 0 ? -1 : ChildIndex(row, place.column);
}

// Replaces the set of children and the followed model. All handlers run on the about-to signals,
// so the children are adjusted before the model changes its rows.
void RegisterListAccessible::FollowModel(QAbstractItemModel* model) const {
    DeleteChildren();
    QObject::disconnect(&m_modelConnections, nullptr, nullptr, nullptr);
    m_model = model;
    if (!model)
        return;
    QObject* context = &m_modelConnections;
    // Readings inserted at the top leave every child where it is: nothing to do for them.
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, context,
                     [this](const QModelIndex& parent, int first, int last) {
                         // A nested parent never occurs in this flat table. An insertion at row 0
                         // keeps every distance from the bottom, which is the common case this
                         // class is built for.
                         if (parent.isValid() || first == 0)
                             return;
                         // The row count before the insertion, because the signal comes before it.
                         const int rows = m_model->rowCount();
                         const int count = last - first + 1;
                         MoveRowChildren([&](int fromBottom) {
                             // Only children above the insertion point get farther from the
                             // bottom. Worked with 10 rows and 2 rows inserted at 4: row 3
                             // (fromBottom 6) becomes 8 and is row 12 - 1 - 8 = 3 again; row 4
                             // (fromBottom 5) stays 5 and becomes row 6.
                             return rows - 1 - fromBottom < first ? fromBottom + count : fromBottom;
                         });
                     });
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, context,
                     [this](const QModelIndex& parent, int first, int last) {
                         if (parent.isValid())
                             return;
                         const int rows = m_model->rowCount();
                         const int count = last - first + 1;
                         // Worked with 10 rows and rows 4..5 removed: row 3 (fromBottom 6) becomes
                         // 4 and is row 8 - 1 - 4 = 3; rows 4 and 5 get -1 and are deleted; row 6
                         // (fromBottom 3) stays and becomes row 4.
                         MoveRowChildren([&](int fromBottom) {
                             const int row = rows - 1 - fromBottom;
                             if (row < first)
                                 return fromBottom - count;
                             return row <= last ? -1 : fromBottom;
                         });
                     });
    // Whatever else rearranges the rows or columns makes every child anew.
    const auto forgetAll = [this] { DeleteChildren(); };
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, context, forgetAll);
    QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, context, forgetAll);
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeMoved, context, forgetAll);
    QObject::connect(model, &QAbstractItemModel::columnsAboutToBeInserted, context, forgetAll);
    QObject::connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, context, forgetAll);
    QObject::connect(model, &QAbstractItemModel::columnsAboutToBeMoved, context, forgetAll);
}

// Builds a fresh map because keys change; moving entries within the old map could collide with
// keys not moved yet.
template <typename Move> void RegisterListAccessible::MoveRowChildren(Move move) const {
    std::unordered_map<std::uint64_t, QAccessible::Id> moved;
    moved.reserve(m_children.size());
    for (const auto& [key, id] : m_children) {
        // Each stored id was registered from a TableHeader or TableCell in child(), which makes
        // this cast hold.
        auto* child = static_cast<TableChild*>(QAccessible::accessibleInterface(id));
        Place place = child->GetPlace();
        // Column headers have no row and keep their place and key.
        if (!place.IsHeaderRow()) {
            place.fromBottom = move(place.fromBottom);
            // A negative distance means the row is being removed: the interface is deleted and not
            // carried over.
            if (place.fromBottom < 0) {
                QAccessible::deleteAccessibleInterface(id);
                continue;
            }
            child->SetPlace(place);
        }
        moved.emplace(place.Key(), id);
    }
    m_children = std::move(moved);
}

// Deletes every registered child and empties the map; the model connections stay in place.
void RegisterListAccessible::DeleteChildren() const {
    for (const auto& [key, id] : m_children)
        QAccessible::deleteAccessibleInterface(id);
    m_children.clear();
}

bool RegisterListAccessible::Select(int row, int column, bool select) {
    QTableView* view = View();
    QItemSelectionModel* selection = Selection();
    if (!view || !selection)
        return false;
    const bool wholeRow = column < 0;
    // Uses the first cell of the row, or the first row of the column, as the anchor; it is invalid
    // for an out-of-range number or, for a column, an empty table.
    const QModelIndex index = view->model()->index(wholeRow ? row : 0, wholeRow ? 0 : column);
    // A whole-row request is refused when the view selects columns, and a whole-column request
    // when it selects rows.
    const auto against =
        wholeRow ? QAbstractItemView::SelectColumns : QAbstractItemView::SelectRows;
    if (!index.isValid() || view->selectionBehavior() == against ||
        view->selectionMode() == QAbstractItemView::NoSelection)
        return false;
    // Single-selection mode keeps at most one selection, so an added selection first clears the
    // old one.
    if (select && view->selectionMode() == QAbstractItemView::SingleSelection)
        view->clearSelection();
    // The Rows or Columns flag widens the anchor index to the whole row or column.
    selection->select(index,
                      (select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                          (wholeRow ? QItemSelectionModel::Rows : QItemSelectionModel::Columns));
    return true;
}

QList<QAccessibleInterface*> TableCell::columnHeaderCells() const {
    const auto* table = static_cast<RegisterListAccessible*>(parent());
    // No header cells when the horizontal header is hidden.
    if (!table || View()->horizontalHeader()->isHidden())
        return {};
    return {table->child(table->ChildIndex(-1, GetPlace().column))};
}

QList<QAccessibleInterface*> TableCell::rowHeaderCells() const {
    // Row headers only where the view shows them: the register list has none.
    const auto* table = static_cast<RegisterListAccessible*>(parent());
    // Row headers are reported only while the vertical header is shown and the cell's row still
    // exists.
    if (!table || View()->verticalHeader()->isHidden() || Row() < 0)
        return {};
    return {table->child(table->ChildIndex(Row(), -1))};
}

// Toggles the cell's selection with the flags a click would use: whole rows or columns when the
// view selects those, and a cleared selection first in single-selection mode.
void TableCell::doAction(const QString& name) {
    QTableView* view = View();
    if (name != toggleAction() || !isValid() ||
        view->selectionMode() == QAbstractItemView::NoSelection)
        return;
    const bool selected = isSelected();
    // The current selection state decides the direction: a selected cell is deselected, any other
    // is selected.
    QItemSelectionModel::SelectionFlags flags =
        selected ? QItemSelectionModel::Deselect : QItemSelectionModel::Select;
    if (view->selectionBehavior() == QAbstractItemView::SelectRows)
        flags |= QItemSelectionModel::Rows;
    else if (view->selectionBehavior() == QAbstractItemView::SelectColumns)
        flags |= QItemSelectionModel::Columns;
    if (!selected && view->selectionMode() == QAbstractItemView::SingleSelection)
        view->clearSelection();
    view->selectionModel()->select(Index(), flags);
}

// Matches the exact class name of RegisterListView, so other classes, subclasses included, get
// nullptr and are left to Qt's other factories.
QAccessibleInterface* RegisterListFactory(const QString& className, QObject* object) {
    if (className != QLatin1String(RegisterListView::staticMetaObject.className()))
        return nullptr;
    auto* view = qobject_cast<RegisterListView*>(object);
    return view ? new RegisterListAccessible(view) : nullptr;
}

} // namespace

void InstallRegisterListAccessibility() {
    // The function-local static is initialised once, even with several views or threads, so the
    // factory is installed a single time.
    static const bool installed = [] {
        QAccessible::installFactory(RegisterListFactory);
        return true;
    }();
    (void)installed;
}

} // namespace koravin
