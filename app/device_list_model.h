#pragma once

#include "link/device_entry.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>

#include <vector>

namespace koravin {

// The status column of a device row: how the device last answered.
namespace DeviceStatus {
constexpr int NotChecked = 0;  // "0": listed before the latest scan, or the window ended otherwise
constexpr int Found = 1;       // "1": found by a scan, or its register window ended well
constexpr int OpenFailed = -1; // "-1": its register window could not open it
constexpr int InUpdateMode = -2; // "-2": a firmware update left it in its update mode
} // namespace DeviceStatus

struct DeviceRow {
    DeviceEntry device;
    int status = DeviceStatus::NotChecked;
};

// The main window's device list: newest row first, never sorted. Columns slave address, COM
// port, baud rate, parity, stop bits and the hidden status; each row's background tells its
// status, rows without one alternate white and light grey.
class DeviceListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { SlaveAddress, ComPort, BaudRate, Parity, StopBits, Status, ColumnCount };

    static const QColor kEvenRowColour;
    static const QColor kOddRowColour;
    static const QColor kOpenFailedColour;
    static const QColor kUpdateModeColour;
    static const QColor kFoundColour;

    explicit DeviceListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

    const DeviceRow& Row(int row) const { return m_rows.at(static_cast<std::size_t>(row)); }
    void InsertAtTop(const DeviceRow& row);
    void SetStatus(int row, int status);
    // The settings the device has now (after its register window changed them).
    void SetDevice(int row, const DeviceEntry& device);
    // Every row back to "0", as at the start of a scan.
    void ResetStatuses();
    void Clear();
    // The headings follow the language; called after it changed.
    void Retranslate();

    // What a status means and what to do about it, as a row's tooltip tells it.
    static QString StatusExplanation(int status);
    // The texts of the parity and stop-bit codes as the list shows them.
    static QString ParityName(int parity);
    static QString StopBitsName(int stopBits);

private:
    std::vector<DeviceRow> m_rows; // index 0 is the top row
};

} // namespace koravin
