/*
 * Keeps register readings newest-first in a RegisterRowStore and formats a cell only when it is
 * asked for, through AppendCellText, into one reused string. InsertReading reports a one-row
 * insertion at index 0, RemoveRows removes runs of rows from the bottom up, and Clear resets the
 * model. Retranslate swaps the titles and error texts and tells views that the headers and the
 * error column changed. data answers the display, tooltip and background roles.
 */
#include "register_list_model.h"

#include "app/texts.h"
#include "link/register_map.h"

#include <QColor>

namespace koravin {

namespace {
const QColor kErrorRow(255, 120, 120);
const QColor kOddRow(245, 245, 245);
const QColor kEvenRow(255, 255, 255);

// Loads the four error texts in the order ErrorTexts takes them, converted to UTF-8 strings.
ErrorTexts CurrentErrorTexts() {
    return {LoadText(10058).toStdString(), LoadText(10059).toStdString(),
            LoadText(10060).toStdString(), LoadText(10061).toStdString()};
}
} // namespace

QStringList RegisterColumnTitles() {
    QStringList titles{LoadText(10040), LoadText(10041), LoadText(10042)};
    for (int address = kFirstColumnRegister; address < kRegisterCount; ++address) {
        const QString title = LoadText(*RegisterTitleText(address));
        // A register with a ring-buffer entry gets it appended: for entry 3 the title becomes
        // "Title[3][mA]".
        if (const auto entry = RingBufferEntry(address))
            titles.append(QStringLiteral("%1[%2][mA]").arg(title).arg(*entry));
        else
            titles.append(title);
    }
    return titles;
}

RegisterListModel::RegisterListModel(QStringList titles, QObject* parent)
    : QAbstractTableModel(parent), m_titles(std::move(titles)), m_errorTexts(CurrentErrorTexts()) {}

void RegisterListModel::Retranslate(QStringList titles) {
    m_titles = std::move(titles);
    m_errorTexts = CurrentErrorTexts();
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    // Only the error column depends on the language; with no rows there is no valid range to
    // report.
    if (!m_rows.Empty())
        emit dataChanged(index(0, kErrorColumn), index(rowCount() - 1, kErrorColumn),
                         {Qt::DisplayRole, Qt::ToolTipRole});
}

int RegisterListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.Size());
}

int RegisterListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_titles.size());
}

QString RegisterListModel::CellText(int row, int column) const {
    // The one mutable buffer is emptied and refilled on every call, and its text is copied into
    // the returned QString.
    m_cell.clear();
    AppendCellText(Row(row), column, m_errorTexts, m_times, m_cell);
    return QString::fromStdString(m_cell);
}

QVariant RegisterListModel::data(const QModelIndex& index, int role) const {
    // Indexes beyond the stored rows get an empty answer rather than reaching Row().
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return CellText(index.row(), index.column());
    case Qt::ToolTipRole:
        // The error text in full, also where the column is too narrow for it.
        if (index.column() == kErrorColumn && Row(index.row()).HasError())
            return CellText(index.row(), index.column());
        return {};
    case Qt::BackgroundRole:
        // The banding follows the index, so it moves by one row with every new reading.
        if (Row(index.row()).HasError())
            return kErrorRow;
        // Row 0 is white and row 1 grey; a new reading at the top shifts every row's parity.
        return index.row() % 2 ? kOddRow : kEvenRow;
    default:
        return {};
    }
}

QString RegisterListModel::Heading(int column) const {
    // Column 3 gets "[4] " plus its title; columns 0..2 show their titles alone, and value()
    // yields an empty title out of range.
    if (column < 3)
        return m_titles.value(column);
    return QStringLiteral("[%1] %2").arg(column + 1).arg(m_titles.value(column));
}

QVariant RegisterListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_titles.size())
        return Heading(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void RegisterListModel::InsertReading(const RegisterRow& row) {
    // The insertion is announced at row 0, which the accessible table handles without moving any
    // child.
    beginInsertRows({}, 0, 0);
    m_rows.PushNewest(row);
    m_unsaved = true;
    endInsertRows();
}

void RegisterListModel::Clear() {
    if (m_rows.Empty())
        return;
    beginResetModel();
    m_rows.Clear();
    endResetModel();
}

void RegisterListModel::RemoveRows(const std::vector<int>& ascendingRows) {
    // Contiguous runs from the bottom up, so the indexes of the runs above stay valid.
    for (std::size_t end = ascendingRows.size(); end > 0;) {
        std::size_t begin = end - 1;
        while (begin > 0 && ascendingRows[begin - 1] + 1 == ascendingRows[begin])
            --begin;
        const int first = ascendingRows[begin];
        const int last = ascendingRows[end - 1];
        beginRemoveRows({}, first, last);
        m_rows.Erase(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1));
        endRemoveRows();
        end = begin;
    }
}

} // namespace koravin
