/*
 * Keeps the device rows in a vector whose index is the view's row, and answers a table view with
 * display texts, a tooltip on every cell, centred alignment and a background colour per row. A row
 * inserted at the top, or rows removed, shift the rows below them, so those rows' alternating
 * backgrounds are announced again. Status and device changes, the reset of all statuses and a
 * retranslation notify the views in the same way. Column headings and parity names come from the
 * text table at fixed offsets from a base id.
 */
#include "device_list_model.h"

#include "texts.h"

#include "link/line_settings.h"

namespace koravin {

const QColor DeviceListModel::kEvenRowColour{255, 255, 255};
const QColor DeviceListModel::kOddRowColour{245, 245, 245};
const QColor DeviceListModel::kOpenFailedColour{255, 120, 120};
const QColor DeviceListModel::kUpdateModeColour{255, 140, 0};
const QColor DeviceListModel::kFoundColour{130, 255, 127};

DeviceListModel::DeviceListModel(QObject* parent) : QAbstractTableModel(parent) {}

// A flat table: only the invisible root has rows, so a valid parent gets 0.
int DeviceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int DeviceListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    // rowCount() here uses the default root parent, so an index from a stale view row past the end
    // yields an empty QVariant.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const DeviceRow& row = Row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case SlaveAddress:
            return QString::number(row.device.slaveAddress);
        case ComPort:
            return QString::number(row.device.portNumber);
        case BaudRate:
            return QString::number(row.device.baudRate);
        case Parity:
            return ParityName(row.device.parity);
        case StopBits:
            return StopBitsName(row.device.stopBits);
        case Status:
            // The hidden status column holds the raw code, for example "-1" for OpenFailed.
            return QString::number(row.status);
        default:
            return {};
        }
    case Qt::ToolTipRole:
        // On every cell: the status column itself is hidden, the row's colour shows it.
        return StatusExplanation(row.status);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    // Only Found, OpenFailed and InUpdateMode have colours of their own. NotChecked and any other
    // code fall back to the stripe, so row 3 with status 0 gets kOddRowColour.
    case Qt::BackgroundRole:
        switch (row.status) {
        case DeviceStatus::Found:
            return kFoundColour;
        case DeviceStatus::OpenFailed:
            return kOpenFailedColour;
        case DeviceStatus::InUpdateMode:
            return kUpdateModeColour;
        default:
            return index.row() % 2 ? kOddRowColour : kEvenRowColour;
        }
    default:
        return {};
    }
}

QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and roles other than display go to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The status heading is fixed text, not from the table, so Retranslate announces only the
    // headings before it.
    if (section == Status)
        return QStringLiteral("Activ");
    // Sections 0 to 4 map to text ids 10002 to 10006.
    return LoadText(10002 + section);
}

bool DeviceListModel::removeRows(int row, int count, const QModelIndex& parent) {
    // Rejects a range that runs past the end; for example, row 3 and count 2 on four rows.
    if (parent.isValid() || row < 0 || count < 1 || row + count > rowCount())
        return false;
    beginRemoveRows({}, row, row + count - 1);
    m_rows.erase(m_rows.begin() + row, m_rows.begin() + row + count);
    endRemoveRows();
    // The alternating colours of the rows below have changed places.
    if (row < rowCount())
        emit dataChanged(index(row, 0), index(rowCount() - 1, ColumnCount - 1),
                         {Qt::BackgroundRole});
    return true;
}

void DeviceListModel::InsertAtTop(const DeviceRow& row) {
    beginInsertRows({}, 0, 0);
    m_rows.insert(m_rows.begin(), row);
    endInsertRows();
    // Every old row moved down by one, so its stripe colour flipped. The new row 0 is already
    // covered by the insert notification.
    if (rowCount() > 1)
        emit dataChanged(index(1, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::BackgroundRole});
}

void DeviceListModel::SetStatus(int row, int status) {
    // at() throws std::out_of_range for a row outside the list instead of writing past the vector.
    m_rows.at(static_cast<std::size_t>(row)).status = status;
    // All columns are announced, because the background and the tooltip of every cell follow the
    // status.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void DeviceListModel::SetDevice(int row, const DeviceEntry& device) {
    m_rows.at(static_cast<std::size_t>(row)).device = device;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void DeviceListModel::ResetStatuses() {
    for (DeviceRow& row : m_rows)
        row.status = DeviceStatus::NotChecked;
    // No signal on an empty list, where index(0, 0) would be invalid.
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void DeviceListModel::Clear() {
    // A reset instead of removeRows, because the whole content goes at once.
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void DeviceListModel::Retranslate() {
    // Only the translated headings SlaveAddress to StopBits, and for the rows only the tooltips,
    // are announced.
    emit headerDataChanged(Qt::Horizontal, SlaveAddress, StopBits);
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::ToolTipRole});
}

QString DeviceListModel::StatusExplanation(int status) {
    switch (status) {
    case DeviceStatus::Found:
        return LoadText(10277);
    case DeviceStatus::OpenFailed:
        return LoadText(10278);
    case DeviceStatus::InUpdateMode:
        return LoadText(10279);
    default:
        return LoadText(10276);
    }
}

QString DeviceListModel::ParityName(int parity) {
    // The codes Even to Odd map onto consecutive text ids from 10007 on; any other code gives an
    // empty string.
    return parity >= ParityCode::Even && parity <= ParityCode::Odd ? LoadText(10007 + parity)
                                                                   : QString();
}

QString DeviceListModel::StopBitsName(int stopBits) {
    static const QString names[] = {QStringLiteral("1"), QStringLiteral("1.5"),
                                    QStringLiteral("2")};
    // The array is indexed by the stop-bit code, so code 1 shows "1.5"; codes outside 0..2 give an
    // empty string.
    return stopBits >= 0 && stopBits < 3 ? names[stopBits] : QString();
}

} // namespace koravin
