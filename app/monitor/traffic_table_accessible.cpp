#include "traffic_table_accessible.h"

#include "traffic_table_model.h"
#include "traffic_table_view.h"

#include <QAccessibleWidget>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

namespace koravin {

namespace {

// The table's children are numbered as QTableView numbers them in its accessibility events: a
// first row of headers (the corner, then one header per column) and a first column of row
// headers (hidden, but counted), so that cell (row, column) is child (row + 1) * (columns + 1) +
// column + 1.
constexpr int kHeaderRows = 1;
constexpr int kHeaderColumns = 1;

// Where a child stands: the number of its row's transaction (0 for the row of column headers)
// and its column (-1 for a row header). Rows that come or go elsewhere leave it unchanged.
struct Place {
    std::uint64_t sequence;
    int column;

    bool IsHeaderRow() const { return sequence == 0; }
    bool IsHeaderColumn() const { return column < 0; }
    friend auto operator<=>(const Place&, const Place&) = default;
};

const TrafficTableModel* ModelOf(const QTableView* view) {
    return view ? qobject_cast<const TrafficTableModel*>(view->model()) : nullptr;
}

// The row that shows the transaction, -1 when none does (any more).
int RowOf(const TrafficTableModel& model, std::uint64_t sequence) {
    const std::deque<std::uint64_t>& rows = model.Rows();
    const auto at = std::lower_bound(rows.begin(), rows.end(), sequence);
    return at != rows.end() && *at == sequence ? int(at - rows.begin()) : -1;
}

// A cell or header of the table: it reads what it shows from the view when asked.
class TableChild : public QAccessibleInterface {
public:
    TableChild(QTableView* view, Place place) : m_view(view), m_place(place) {}

    Place GetPlace() const { return m_place; }
    QTableView* View() const { return m_view; }
    // The row in the model, -1 for the header row or a row no longer there.
    int Row() const {
        const TrafficTableModel* model = ModelOf(m_view);
        if (!model || m_place.IsHeaderRow())
            return -1;
        return RowOf(*model, m_place.sequence);
    }

    bool isValid() const override { return ModelOf(m_view) != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
    }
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

    QAccessible::Role role() const override {
        if (GetPlace().IsHeaderRow())
            return GetPlace().IsHeaderColumn() ? QAccessible::Pane : QAccessible::ColumnHeader;
        return QAccessible::RowHeader;
    }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid() || role() == QAccessible::Pane)
            return {};
        return role() == QAccessible::ColumnHeader
                   ? View()->model()->headerData(GetPlace().column, Qt::Horizontal).toString()
                   : View()->model()->headerData(Row(), Qt::Vertical).toString();
    }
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
        QAccessible::State state;
        const QHeaderView* header = Header();
        if (!header || !header->isVisible())
            state.invisible = true;
        return state;
    }

private:
    const QHeaderView* Header() const {
        if (!isValid() || role() == QAccessible::Pane)
            return nullptr;
        return role() == QAccessible::ColumnHeader ? View()->horizontalHeader()
                                                   : View()->verticalHeader();
    }
    int Section() const { return role() == QAccessible::ColumnHeader ? GetPlace().column : Row(); }
};

// A cell: its text, where it is on the screen, whether it is selected or current.
class TableCell : public TableChild,
                  public QAccessibleTableCellInterface,
                  public QAccessibleActionInterface {
public:
    using TableChild::TableChild;

    QModelIndex Index() const {
        const int row = Row();
        return row < 0 ? QModelIndex() : View()->model()->index(row, GetPlace().column);
    }

    bool isValid() const override { return TableChild::isValid() && Index().isValid(); }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QString text(QAccessible::Text t) const override {
        const QModelIndex index = Index();
        if (!index.isValid())
            return {};
        switch (t) {
        case QAccessible::Name:
            return index.data(Qt::DisplayRole).toString();
        case QAccessible::Description:
            return index.data(Qt::ToolTipRole).toString();
        default:
            return {};
        }
    }
    QRect rect() const override {
        const QModelIndex index = Index();
        if (!index.isValid())
            return {};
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
        if (!QRect(view->mapToGlobal(QPoint(0, 0)), view->size()).intersects(rect()))
            state.invisible = true;
        const QItemSelectionModel* selection = view->selectionModel();
        if (selection && selection->isSelected(index))
            state.selected = true;
        if (selection && selection->currentIndex() == index)
            state.focused = true;
        if (index.flags() & Qt::ItemIsSelectable) {
            state.selectable = true;
            state.focusable = true;
        }
        return state;
    }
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
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return GetPlace().column; }
    int rowIndex() const override { return Row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // The action interface: the toggle makes the cell's row the current one, as a click does.
    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString& name) override {
        if (name == toggleAction() && isValid())
            View()->setCurrentIndex(Index());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// The traffic table as assistive technology sees it: a table of cells under their column
// headers. Each child is made when first asked for and kept under its place until its row goes.
class TrafficTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TrafficTableAccessible(QTableView* view)
        : QAccessibleWidget(view, QAccessible::Table) {}
    ~TrafficTableAccessible() override { DeleteChildren(); }

    QTableView* View() const { return qobject_cast<QTableView*>(object()); }
    const TrafficTableModel* Model() const { return ModelOf(View()); }

    // The number of a cell (row, column), of a column header (row -1) or a row header
    // (column -1).
    int ChildIndex(int row, int column) const {
        return (row + kHeaderRows) * (columnCount() + kHeaderColumns) + column + kHeaderColumns;
    }

    // QAccessibleInterface
    int childCount() const override {
        return (rowCount() + kHeaderRows) * (columnCount() + kHeaderColumns);
    }
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* ours = dynamic_cast<const TableChild*>(child);
        if (!ours || ours->View() != View())
            return -1;
        const Place place = ours->GetPlace();
        if (place.IsHeaderRow())
            return ChildIndex(-1, place.column);
        const int row = ours->Row();
        return row < 0 ? -1 : ChildIndex(row, place.column);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QTableView* view = View();
        if (!Model())
            return nullptr;
        const QModelIndex index = view->indexAt(view->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QTableView* view = View();
        const QModelIndex current = view ? view->currentIndex() : QModelIndex();
        return current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
            return nullptr;
        return child(ChildIndex(row, column));
    }
    int selectedCellCount() const override { return int(SelectedIndexes().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (const QModelIndex& index : SelectedIndexes())
            cells.append(cellAt(index.row(), index.column()));
        return cells;
    }
    QString columnDescription(int column) const override {
        const TrafficTableModel* model = Model();
        return model ? model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()
                     : QString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override {
        const TrafficTableModel* model = Model();
        return model ? model->columnCount() : 0;
    }
    int rowCount() const override {
        const TrafficTableModel* model = Model();
        return model ? model->rowCount() : 0;
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        if (const QItemSelectionModel* selection = Selection())
            for (const QModelIndex& index : selection->selectedRows())
                rows.append(index.row());
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        const QItemSelectionModel* selection = Selection();
        return selection && selection->isRowSelected(row);
    }
    // One row at a time, as the view selects: selecting a row makes it the current one.
    bool selectRow(int row) override {
        QTableView* view = View();
        if (!view || row < 0 || row >= rowCount())
            return false;
        view->setCurrentIndex(view->model()->index(row, 0));
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override {
        QItemSelectionModel* selection = Selection();
        if (!selection || !selection->isRowSelected(row))
            return false;
        selection->clearSelection();
        return true;
    }
    bool unselectColumn(int) override { return false; }
    // The view reports its model's changes only while assistive technology is active; the
    // children follow the model itself (FollowModel), so nothing is left to do here.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    QItemSelectionModel* Selection() const {
        const QTableView* view = View();
        return view ? view->selectionModel() : nullptr;
    }
    QModelIndexList SelectedIndexes() const {
        const QItemSelectionModel* selection = Selection();
        return selection ? selection->selectedIndexes() : QModelIndexList();
    }
    // Keeps the children right while the model behind the view changes: the cells of rows that
    // leave go with them, a new filter or a reset makes every child anew.
    void FollowModel(const TrafficTableModel* model) const;
    void DeleteChildren() const;

    mutable std::map<Place, QAccessible::Id> m_children;
    mutable QPointer<const TrafficTableModel> m_model; // the model the children follow
    mutable QObject m_modelConnections;                // their context: they end with the table
};

QAccessibleInterface* TrafficTableAccessible::child(int index) const {
    QTableView* view = View();
    const TrafficTableModel* model = Model();
    if (!model || index < 0 || index >= childCount())
        return nullptr;
    if (m_model != model)
        FollowModel(model);
    const int columns = columnCount() + kHeaderColumns;
    const int row = index / columns - kHeaderRows;
    const int column = index % columns - kHeaderColumns;
    const Place place{row < 0 ? 0 : model->Rows()[std::size_t(row)], column};
    if (const auto known = m_children.find(place); known != m_children.end())
        return QAccessible::accessibleInterface(known->second);

    QAccessibleInterface* made = nullptr;
    if (place.IsHeaderRow() || place.IsHeaderColumn())
        made = new TableHeader(view, place);
    else
        made = new TableCell(view, place);
    m_children.emplace(place, QAccessible::registerAccessibleInterface(made));
    return made;
}

void TrafficTableAccessible::FollowModel(const TrafficTableModel* model) const {
    DeleteChildren();
    QObject::disconnect(&m_modelConnections, nullptr, nullptr, nullptr);
    m_model = model;
    if (!model)
        return;
    QObject* context = &m_modelConnections;
    // Rows leave as a block of whole transactions (the oldest, or those the ring dropped): their
    // children lie together in the map, from the first row's number to the last one's.
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, context,
                     [this](const QModelIndex& parent, int first, int last) {
                         if (parent.isValid() || !m_model)
                             return;
                         const std::deque<std::uint64_t>& rows = m_model->Rows();
                         const auto from = m_children.lower_bound({rows[std::size_t(first)], -1});
                         const auto to = m_children.lower_bound({rows[std::size_t(last)] + 1, -1});
                         for (auto it = from; it != to; ++it)
                             QAccessible::deleteAccessibleInterface(it->second);
                         m_children.erase(from, to);
                     });
    // Rows that come leave every child where it is. Whatever else rearranges the rows makes
    // every child anew.
    const auto forgetAll = [this] { DeleteChildren(); };
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, context, forgetAll);
    QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, context, forgetAll);
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeMoved, context, forgetAll);
}

void TrafficTableAccessible::DeleteChildren() const {
    for (const auto& [place, id] : m_children)
        QAccessible::deleteAccessibleInterface(id);
    m_children.clear();
}

QList<QAccessibleInterface*> TableCell::columnHeaderCells() const {
    const auto* table = static_cast<TrafficTableAccessible*>(parent());
    if (!table || View()->horizontalHeader()->isHidden())
        return {};
    return {table->child(table->ChildIndex(-1, GetPlace().column))};
}

QAccessibleInterface* TrafficTableFactory(const QString& className, QObject* object) {
    if (className != QLatin1String(TrafficTableView::staticMetaObject.className()))
        return nullptr;
    auto* view = qobject_cast<TrafficTableView*>(object);
    return view ? new TrafficTableAccessible(view) : nullptr;
}

} // namespace

void InstallTrafficTableAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(TrafficTableFactory);
        return true;
    }();
    (void)installed;
}

} // namespace koravin
