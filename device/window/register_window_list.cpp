// The register list's context menu: deleting rows, hiding the reserve columns, saving as CSV.
#include "register_list_menu.h"
#include "register_window.h"
#include "ui_register_window.h"

#include "device/files/csv_export.h"
#include "device/files/exclusive_file.h"
#include "device/files/file_error_cause.h"
#include "device/history/register_list_model.h"

#include "app/message_service.h"
#include "app/texts.h"
#include "link/wait.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QHeaderView>
#include <QMenu>

#include <algorithm>
#include <ctime>

namespace koravin {

namespace {

QString DefaultCsvName() {
    const std::time_t now = std::chrono::system_clock::to_time_t(Now());
    std::tm local{};
    char name[64] = {};
    if (localtime_r(&now, &local))
        std::strftime(name, sizeof name, "%Y-%m-%d_%H-%M-%S_KORAVIN", &local);
    return QString::fromLatin1(name) + QStringLiteral(".csv");
}

std::vector<int> SelectedRows(const QTableView* view) {
    std::vector<int> rows;
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

void RegisterWindow::contextMenuEvent(QContextMenuEvent* event) {
    // Only the register list has a menu: at a click on it, or at the menu key (Shift+F10) while
    // it has the focus, shown at its current row.
    QTableView* list = m_ui->registerList;
    QPoint at = event->globalPos();
    if (!m_model)
        return;
    if (event->reason() == QContextMenuEvent::Keyboard) {
        if (!list->hasFocus())
            return;
        const QRect current = list->visualRect(list->currentIndex());
        const QRect shown = list->viewport()->rect();
        at = list->viewport()->mapToGlobal(shown.intersects(current) ? (current & shown).center()
                                                                     : shown.topLeft());
    } else if (!list->geometry().contains(m_ui->clientArea->mapFrom(this, event->pos()))) {
        return;
    }
    QMenu menu;
    FillRegisterListMenu(menu);
    QAction* chosen = m_popupRunner ? m_popupRunner(menu, at) : menu.exec(at);
    RunListCommand(ListCommandOf(chosen));
}

void RegisterWindow::RunListCommand(int command) {
    switch (command) {
    case ListCommand::DeleteAll:
        m_model->Clear();
        break;
    case ListCommand::SaveAll:
        SaveRegisterList(false);
        break;
    case ListCommand::DeleteMarked:
        m_model->RemoveRows(SelectedRows(m_ui->registerList));
        break;
    case ListCommand::SaveMarked:
        SaveRegisterList(true);
        break;
    case ListCommand::HideReserve:
        SetReserveColumnsHidden(true);
        break;
    case ListCommand::ShowReserve:
        SetReserveColumnsHidden(false);
        break;
    case ListCommand::ShowTrend:
        ShowTrend();
        break;
    default:
        break;
    }
}

void RegisterWindow::SetReserveColumnsHidden(bool hide) {
    // A width of 0 hides a column from the eye only: it stays in every export.
    const QString reserve = LoadText(kReserveTitleText);
    QHeaderView* header = m_ui->registerList->horizontalHeader();
    for (int column = 0; column < m_model->columnCount(); ++column)
        if (m_model->Titles()[column] == reserve)
            header->resizeSection(column, hide ? 0 : HeadingWidth(m_model->Heading(column)));
}

void RegisterWindow::RetitleRegisterColumns() {
    // A column at the width of its heading follows the new heading; one the technician sized, or a
    // hidden reserve column, keeps its width.
    QHeaderView* header = m_ui->registerList->horizontalHeader();
    std::vector<int> fitted;
    for (int column = 0; column < m_model->columnCount(); ++column)
        if (header->sectionSize(column) == HeadingWidth(m_model->Heading(column)))
            fitted.push_back(column);
    m_model->Retranslate(RegisterColumnTitles());
    for (const int column : fitted)
        header->resizeSection(column, HeadingWidth(m_model->Heading(column)));
}

void RegisterWindow::SaveRegisterList(bool selectedOnly) {
    // The dialog adds the extension to a name typed without it, before it asks about replacing
    // a file: the file written is the one it asked about.
    const QString path = Desktop().GetSaveFileName(
        this, {QStringLiteral("csv format (*.csv)"), QStringLiteral("csv"), DefaultCsvName()});
    if (path.isEmpty())
        return;

    ExclusiveFile file;
    if (const int error = file.Create(QFile::encodeName(path).toStdString()); error != 0) {
        ShowMessageBox(FileFailureText(path, error), 10095, MessageStyle::WarningOk);
        return;
    }
    const QHeaderView* header = m_ui->registerList->horizontalHeader();
    std::vector<int> columns;
    for (int visual = 0; visual < m_model->columnCount(); ++visual)
        columns.push_back(header->logicalIndex(visual));
    const std::vector<int> selected =
        selectedOnly ? SelectedRows(m_ui->registerList) : std::vector<int>{};
    const int rowCount = selectedOnly ? static_cast<int>(selected.size()) : m_model->rowCount();

    QProgressBar* progress = m_ui->exportProgress;
    progress->setRange(1, rowCount + 1);
    progress->setValue(1);
    progress->setEnabled(true);
    // The bar moves one step a row; it is redrawn at most a thousand times, which a bar a
    // thousand pixels wide cannot tell from every row.
    const int stride = std::max(1, rowCount / 1000);
    int written = 0;
    WriteRegisterCsv(file, *m_model, columns, selectedOnly ? &selected : nullptr, [&] {
        if (++written % stride == 0 || written == rowCount)
            progress->setValue(1 + written);
    });
    if (const int error = file.Close(); error != 0) {
        ShowMessageBox(FileFailureText(path, error), 10095, MessageStyle::WarningOk);
    } else {
        // Marked before the box: readings that arrive while it is open are not in the file.
        if (!selectedOnly)
            m_model->MarkSaved();
        ShowTextBox(10065, MessageStyle::InformationOk);
    }
    progress->setRange(1, 1);
    progress->setValue(1);
    progress->setEnabled(false);
}

} // namespace koravin
