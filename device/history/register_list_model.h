#pragma once

#include "register_row.h"
#include "register_row_store.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

namespace koravin {

// The 76 column titles of the register list in the current language: date, slave address, error
// message, then the titles of registers 4..76.
QStringList RegisterColumnTitles();

// The register list: one row per reading, the newest at index 0. Rows are kept compact and
// formatted only when a view or an export asks for a cell.
class RegisterListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // titles: the 76 column titles; the error texts are taken in the current language.
    explicit RegisterListModel(QStringList titles, QObject* parent = nullptr);
    // After a language switch: these titles, and the error texts in the current language.
    void Retranslate(QStringList titles);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The stored title of a column, and its heading: the title for columns 0..2, "[%i] %s" with
    // the register address for the others.
    const QStringList& Titles() const { return m_titles; }
    QString Heading(int column) const;

    // Puts a reading on top, in constant time.
    void InsertReading(const RegisterRow& row);
    const RegisterRow& Row(int index) const { return m_rows.At(static_cast<std::size_t>(index)); }
    // The cell as the list shows it.
    QString CellText(int row, int column) const;

    void Clear();
    // Removes the rows with these indexes (ascending, no duplicates); the others keep their order.
    // Each run of adjacent rows costs about as much as one row: the rows of its chunks are moved,
    // not those of the whole list.
    void RemoveRows(const std::vector<int>& ascendingRows);

    // Whether the list holds readings that arrived after the last save of all rows: closing the
    // window would lose them. A new reading sets it; saving every row or deleting them clears it.
    bool HasUnsavedRows() const { return m_unsaved && !m_rows.Empty(); }
    void MarkSaved() { m_unsaved = false; }

private:
    QStringList m_titles;
    ErrorTexts m_errorTexts; // UTF-8
    bool m_unsaved = false;
    RegisterRowStore m_rows;
    mutable TimeStampFormatter m_times;
    mutable std::string m_cell;
};

} // namespace koravin
