/*
 * Shows a register list as a live trend: RegisterListTrendRows exposes the list's rows to a
 * TrendIndex, and both tabs draw from that index. Changes of the list become index updates. A
 * zero-delay single-shot timer gathers them into one Refresh, which synchronizes the index,
 * redraws the trend and gives the newest ring buffer reading to the second tab. Refresh does
 * nothing while the window is hidden. A menu toggles the curves, and export saves the open tab as
 * a PNG.
 */
#include "trend_window.h"

#include "register_list_trend_rows.h"
#include "trend_decimation.h"
#include "trend_plot.h"
#include "trend_ring_buffer_plot.h"
#include "ui_trend_window.h"

#include "device/files/exclusive_file.h"
#include "device/files/file_error_cause.h"
#include "device/history/register_list_model.h"

#include "app/message_service.h"
#include "app/texts.h"
#include "link/register_map.h"
#include "link/wait.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include <chrono>
#include <ctime>

namespace koravin {

namespace {

QString DefaultPictureName() {
    // Names the file after the current local time, so exports made in different seconds get
    // different names.
    const std::time_t now = std::chrono::system_clock::to_time_t(Now());
    std::tm local{};
    char name[64] = {};
    if (localtime_r(&now, &local))
        std::strftime(name, sizeof name, "%Y-%m-%d_%H-%M-%S_KORAVIN_Trend", &local);
    return QString::fromLatin1(name) + QStringLiteral(".png");
}

QString MenuText(int address) {
    return QStringLiteral("[%1] %2").arg(address).arg(RegisterTitle(address));
}

} // namespace

// m_index is built on *m_rows, which works because m_rows is declared, and so constructed, before
// m_index.
TrendWindow::TrendWindow(const RegisterListModel& list, QWidget* parent)
    // A tool window stays above the register window that owns it, which is modal and may cover
    // the screen.
    : ToolWindow(parent), m_ui(std::make_unique<Ui::TrendWindow>()), m_list(list),
      m_rows(std::make_unique<RegisterListTrendRows>(list)),
      m_index(std::make_unique<TrendIndex>(*m_rows)) {
    m_ui->setupUi(this);
    SetUpFlag(*m_ui->flagLabel);
    PressedByEnter(
        {m_ui->followButton, m_ui->showAllButton, m_ui->registersButton, m_ui->exportButton});

    m_ui->trendPlot->SetIndex(m_index.get());
    for (const int address : kDefaultRegisters)
        m_ui->trendPlot->AddRegister(address);
    CreateRegisterMenu();
    SetTexts();

    // setChecked emits toggled but not clicked, so showing the plot's state on the button does not
    // call Follow or ShowSpan again.
    connect(m_ui->trendPlot, &TrendPlot::followingChanged, m_ui->followButton,
            &QPushButton::setChecked);
    connect(m_ui->followButton, &QPushButton::clicked, this, [this](bool checked) {
        if (checked)
            m_ui->trendPlot->Follow();
        else
            m_ui->trendPlot->ShowSpan(m_ui->trendPlot->VisibleSpan());
    });
    connect(m_ui->showAllButton, &QPushButton::clicked, m_ui->trendPlot, &TrendPlot::ShowAll);
    connect(m_ui->exportButton, &QPushButton::clicked, this, &TrendWindow::ExportPicture);

    // New readings come on top of the list, which is the end of the trend's rows; deleted rows
    // shrink the summaries of their blocks; anything else (the list cleared, rows inserted
    // elsewhere) has the trend summarise the rows again.
    m_refresh.setSingleShot(true);
    // With a zero interval, all change signals of one pass of the event loop end in a single
    // Refresh.
    m_refresh.setInterval(0);
    connect(&m_refresh, &QTimer::timeout, this, &TrendWindow::Refresh);
    connect(&list, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first) { ListChanged(first != 0); });
    connect(&list, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                // The list counts from its newest row, the trend from the oldest.
                const int removed = last - first + 1;
                // The signal comes after the removal, so the removed rows are added back to get
                // the old count. If 10 rows remain after list rows 2 to 4 are removed, there were
                // 13 before; list row 4 was trend row 8, so trend rows 8 to 10 go.
                const int countBefore = m_list.rowCount() + removed;
                m_index->RemoveRows(static_cast<std::size_t>(countBefore - 1 - last),
                                    static_cast<std::size_t>(removed));
                // The index has already dropped the rows itself, so it is not invalidated.
                ListChanged(false);
            });
    connect(&list, &QAbstractItemModel::rowsMoved, this, [this] { ListChanged(true); });
    connect(&list, &QAbstractItemModel::modelReset, this, [this] { ListChanged(true); });
    connect(&list, &QAbstractItemModel::layoutChanged, this, [this] { ListChanged(true); });
    Refresh();
}

TrendWindow::~TrendWindow() = default;

TrendPlot& TrendWindow::Plot() {
    return *m_ui->trendPlot;
}

RingBufferPlot& TrendWindow::RingBuffer() {
    return *m_ui->ringBufferPlot;
}

void TrendWindow::CreateRegisterMenu() {
    m_registerMenu = new QMenu(this);
    m_registerMenu->setObjectName(QStringLiteral("registerMenu"));
    m_ringBufferMenu = new QMenu(m_registerMenu);
    for (int address = kFirstColumnRegister; address < kRegisterCount; ++address) {
        // Ring buffer registers go into a submenu, which sits in the main menu where its first
        // entry falls in address order.
        QMenu* menu = RingBufferEntry(address) ? m_ringBufferMenu : m_registerMenu;
        if (address == kRingBufferFirst)
            m_registerMenu->addMenu(m_ringBufferMenu);
        QAction* action = menu->addAction(QString());
        action->setCheckable(true);
        action->setData(address);
        // The entry is checked before the toggled connection exists, so the defaults already on
        // the plot are not added a second time.
        action->setChecked(std::ranges::find(kDefaultRegisters, address) !=
                           std::end(kDefaultRegisters));
        connect(action, &QAction::toggled, this, [this, address](bool drawn) {
            if (drawn)
                m_ui->trendPlot->AddRegister(address);
            else
                m_ui->trendPlot->RemoveRegister(address);
        });
        // Kept by address so that SetTexts can retitle every entry.
        m_registerActions[address] = action;
    }
    m_ui->registersButton->setMenu(m_registerMenu);
}

void TrendWindow::SetTexts() {
    setWindowTitle(LoadText(10202));
    m_ui->followButton->setText(LoadText(10203));
    m_ui->showAllButton->setText(LoadText(10204));
    m_ui->registersButton->setText(LoadText(10205));
    m_ui->exportButton->setText(LoadText(10206));
    m_ui->tabs->setTabText(0, LoadText(10201));
    m_ui->tabs->setTabText(1, LoadText(kRingBufferTitleText));
    m_ringBufferMenu->setTitle(LoadText(kRingBufferTitleText));
    for (const auto& [address, action] : m_registerActions)
        action->setText(MenuText(address));
    m_ui->flagLabel->ShowLanguage(CurrentLanguage());
    // The pictures have no text of their own; their tabs name them.
    m_ui->trendPlot->setAccessibleName(LoadText(10201));
    m_ui->ringBufferPlot->setAccessibleName(LoadText(kRingBufferTitleText));
}

void TrendWindow::Place(const QRect& available, const QSize& frame) {
    // Whole on the screen of its register window, in the middle.
    resize(size().boundedTo(available.size() - frame));
    move(available.center() -
         QPoint((width() + frame.width()) / 2, (height() + frame.height()) / 2));
}

void TrendWindow::showEvent(QShowEvent* event) {
    ToolWindow::showEvent(event);
    // Refresh is skipped while the window is hidden, so showing it catches up on every change
    // missed meanwhile.
    Refresh();
}

void TrendWindow::ListChanged(bool rowsWentAway) {
    if (rowsWentAway)
        m_index->Invalidate();
    // A running timer already covers this change.
    if (!m_refresh.isActive())
        m_refresh.start();
}

void TrendWindow::Refresh() {
    // A closed window catches up when it is shown again.
    if (!isVisible())
        return;
    m_index->Synchronize();
    m_ui->trendPlot->RowsChanged();
    const auto row = m_index->NewestRingBufferRow();
    // The ring buffer tab gets the newest reading that holds a whole ring buffer. With none, the
    // tab shows its no-reading text.
    m_ui->ringBufferPlot->SetReading(row ? std::optional(m_rows->RowAt(*row)) : std::nullopt);
}

void TrendWindow::ExportPicture() {
    // The picture as it is at the click; readings that come while the dialog is open are not in
    // it.
    const QImage picture = m_ui->tabs->currentWidget() == m_ui->ringBufferPlot
                               ? m_ui->ringBufferPlot->Picture()
                               : m_ui->trendPlot->Picture();
    QString path = Desktop().GetSaveFileName(
        this, {LoadText(10207), QStringLiteral("png"), DefaultPictureName()});
    if (path.isEmpty())
        return;
    // A name typed without a suffix is saved as .png.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The PNG is encoded in memory first, then written in one piece through ExclusiveFile.
    picture.save(&buffer, "PNG");
    ExclusiveFile file;
    int error = file.Create(QFile::encodeName(path).toStdString());
    if (error == 0) {
        file.Write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        // An error on closing is reported the same way as an error on creating the file.
        error = file.Close();
    }
    if (error != 0)
        ShowMessageBox(FileFailureText(path, error), 10095, MessageStyle::WarningOk);
    else
        ShowTextBox(10208, MessageStyle::InformationOk);
}

} // namespace koravin
