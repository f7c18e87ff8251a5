#include "main_window.h"

#include "about_dialog.h"
#include "app/monitor/traffic_monitor_window.h"
#include "bus_client.h"
#include "connection_settings_dialog.h"
#include "device_list_model.h"
#include "dialog_units.h"
#include "extended_scan_dialog.h"
#include "images.h"
#include "language.h"
#include "message_service.h"
#include "simple_scan.h"
#include "tab_order.h"
#include "ui_main_window.h"

#include "link/line_settings.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPersistentModelIndex>
#include <QShortcut>
#include <QStyle>

#include <algorithm>

namespace koravin {

namespace {

// The window's arrangement in dialog units.
constexpr int kWindowWidth = 497;
constexpr int kWindowHeight = 238;
constexpr int kCommandWidth = 140;
constexpr int kCommandHeight = 25;
constexpr int kCommandGap = 16;
constexpr int kListWidth = 335;
constexpr int kListHeight = 169;
constexpr int kProgressHeight = 14;
constexpr int kFlagWidth = 33;
constexpr int kFlagHeight = 20;
// The logo takes this share of the window (125/381 of its width, 25/223 of its height).
constexpr double kLogoWidthShare = 0.32808398950131235;
constexpr double kLogoHeightShare = 0.11210762331838565;

constexpr int kAddressCount = 248;

} // namespace

MainWindow::MainWindow(DeviceWindowOpener openDeviceWindow, const QLocale& systemLocale,
                       QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_ui(std::make_unique<Ui::MainWindow>()), m_openDeviceWindow(std::move(openDeviceWindow)),
      m_devices(new DeviceListModel(this)), m_startLanguage(StartLanguageOf(systemLocale)) {
    m_ui->setupUi(this);
    setWindowIcon(ApplicationIcon());
    CreateMenuBar();

    // The language of the whole run starts here; other threads start with it too.
    SetStartLanguage(m_startLanguage);
    ApplyGuiLanguage(m_startLanguage);

    m_ui->flagLabel->setFixedSize(DialogUnitsSize(*this, kFlagWidth, kFlagHeight));
    // The command buttons share one width, wider than designed when a text needs it.
    QSize command = DialogUnitsSize(*this, kCommandWidth, kCommandHeight);
    for (QPushButton* button : {m_ui->scanButton, m_ui->extendedScanButton, m_ui->closeButton})
        command = command.expandedTo(QSize(button->sizeHint().width(), 0));
    for (QPushButton* button : {m_ui->scanButton, m_ui->extendedScanButton, m_ui->closeButton})
        button->setFixedSize(command);
    m_ui->commandColumn->setSpacing(VerticalDialogUnits(*this, kCommandGap));
    m_ui->sampleRowsButton->setFixedSize(DialogUnitsSize(*this, 30, 9));
    m_ui->deviceList->setMinimumSize(DialogUnitsSize(*this, kListWidth, kListHeight));
    m_ui->progressBar->setFixedHeight(VerticalDialogUnits(*this, kProgressHeight));
    m_ui->mainGrid->setColumnStretch(1, 1);
    m_ui->mainGrid->setRowStretch(1, 1);

    const QSize designed = DialogUnitsSize(*this, kWindowWidth, kWindowHeight) +
                           QSize(0, m_menuBar->sizeHint().height());
    const QSize logo(static_cast<int>(designed.width() * kLogoWidthShare),
                     static_cast<int>(designed.height() * kLogoHeightShare));
    m_ui->logoLabel->setFixedSize(logo);
    m_ui->logoLabel->setPixmap(RenderSvg(Images::kLogo, logo, true));
    resize(designed.expandedTo(sizeHint()));
    setMinimumSize(size());

    SetTexts();
    m_ui->flagLabel->ShowLanguage(CurrentLanguage());

    QTableView& list = *m_ui->deviceList;
    list.setModel(m_devices);
    list.horizontalHeader()->setSectionsMovable(true);
    list.horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    list.verticalHeader()->setDefaultSectionSize(list.fontMetrics().height() + 6);
    // Five equal columns that fill the list beside its vertical scroll bar.
    const int columnWidth = (list.minimumWidth() - 2 * list.frameWidth() -
                             list.style()->pixelMetric(QStyle::PM_ScrollBarExtent)) /
                            5;
    for (int column = DeviceListModel::SlaveAddress; column <= DeviceListModel::StopBits; ++column)
        list.setColumnWidth(column, columnWidth);
    list.setColumnHidden(DeviceListModel::Status, true);

    m_ui->progressBar->setRange(1, kAddressCount);
    m_ui->progressBar->setValue(1);
    m_ui->progressBar->setEnabled(false);

    m_bus = new BusClient(this);
    m_scan = std::make_unique<SimpleScan>(*m_devices, *m_ui->progressBar, *m_bus);
    connect(m_bus, &BusClient::busyChanged, this, &MainWindow::ShowBusy);

    connect(m_ui->scanButton, &QPushButton::clicked, this, &MainWindow::RunSimpleScan);
    connect(m_ui->extendedScanButton, &QPushButton::clicked, this, &MainWindow::RunExtendedScan);
    connect(m_ui->closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->sampleRowsButton, &QPushButton::clicked, this, &MainWindow::InsertSampleRows);
    connect(m_ui->flagLabel, &FlagLabel::activated, this, &MainWindow::ToggleLanguage);
    connect(&list, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { OpenDeviceWindow(index.row(), false); });
    SetUpKeyboard();
}

void MainWindow::SetUpKeyboard() {
    // The commands first, as they stand; the flag last, so that Enter at the start still scans.
    SetTabOrder({m_ui->scanButton, m_ui->extendedScanButton, m_ui->deviceList, m_ui->closeButton,
                 m_ui->flagLabel});
    // Tab leaves the device list; inside it the arrow keys move.
    m_ui->deviceList->setTabKeyNavigation(false);
    // Space opens the current row as a double click does; Enter in the list stays the window's
    // own (it ends the program).
    auto* open = new QShortcut(QKeySequence(Qt::Key_Space), m_ui->deviceList, nullptr, nullptr,
                               Qt::WidgetShortcut);
    connect(open, &QShortcut::activated, this, [this] {
        const QModelIndex current = m_ui->deviceList->currentIndex();
        if (current.isValid())
            OpenDeviceWindow(current.row(), false);
    });
}

MainWindow::~MainWindow() = default;

QTableView& MainWindow::DeviceList() {
    return *m_ui->deviceList;
}

QProgressBar& MainWindow::Progress() {
    return *m_ui->progressBar;
}

void MainWindow::CreateMenuBar() {
    m_menuBar = new QMenuBar(this);
    m_settingsMenu = m_menuBar->addMenu(QStringLiteral("Einstellungen"));
    m_updateFirmwareAction =
        m_settingsMenu->addAction(QString(), this, &MainWindow::UpdateFirmware);
    m_trafficAction =
        m_settingsMenu->addAction(QString(), this, [this] { ShowTrafficMonitor(this); });
    m_infoMenu = m_menuBar->addMenu(QStringLiteral("Info"));
    m_aboutAction = m_infoMenu->addAction(QString(), this, &MainWindow::ShowAbout);
    m_ui->mainGrid->setMenuBar(m_menuBar);
}

void MainWindow::SetTexts() {
    m_ui->scanButton->setText(LoadText(10000));
    m_ui->closeButton->setText(LoadText(10001));
    m_ui->extendedScanButton->setText(LoadText(10098));
    m_devices->Retranslate();
    m_settingsMenu->setTitle(LoadText(10093));
    m_infoMenu->setTitle(LoadText(10071));
    m_aboutAction->setText(LoadText(10072));
    m_updateFirmwareAction->setText(LoadText(10085));
    m_trafficAction->setText(LoadText(10300));
    // The flag names itself (ShowLanguage); the other controls without a text of their own:
    m_ui->logoLabel->setAccessibleName(LoadText(10253));
    m_ui->deviceList->setAccessibleName(LoadText(10254));
    m_ui->deviceList->setAccessibleDescription(LoadText(10255));
    m_ui->progressBar->setAccessibleName(LoadText(10101));
}

void MainWindow::ToggleLanguage() {
    ApplyGuiLanguage(ToggledLanguage(CurrentLanguage(), m_startLanguage));
    m_ui->flagLabel->ShowLanguage(CurrentLanguage());
    SetTexts();
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        m_ui->flagLabel->ShowLanguage(CurrentLanguage());
        SetTexts();
    }
    QDialog::changeEvent(event);
}

void MainWindow::ShowBusy(bool busy) {
    // While the bus works for the technician, nothing else starts bus work; the rest stays as
    // it is (the list can be looked at, the language switched, the program ended).
    m_focus.Change(*this, [&] {
        for (QWidget* control : {static_cast<QWidget*>(m_ui->scanButton),
                                 static_cast<QWidget*>(m_ui->extendedScanButton)})
            control->setEnabled(!busy);
    });
    m_updateFirmwareAction->setEnabled(!busy);
    if (m_bus->IsBusy())
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

bool MainWindow::IsBusy() const {
    return m_bus->IsBusy() || m_deviceWindowOpen;
}

DeviceWindowResult MainWindow::RunDeviceWindow(const DeviceWindowRequest& request) {
    if (!m_openDeviceWindow)
        return {0, request.device};
    // The register window opens on its own bus before it shows itself, and in update-only mode
    // it is never shown: no modality keeps the technician from this window meanwhile. Until it
    // ends, this window starts nothing, leaves the device list as it is and does not close, as
    // if the register window stood over it.
    m_deviceWindowOpen = true;
    ShowBusy(true);
    const DeviceWindowResult ended = m_openDeviceWindow(request, m_ui->progressBar, this);
    m_deviceWindowOpen = false;
    ShowBusy(m_bus->IsBusy());
    return ended;
}

void MainWindow::done(int result) {
    if (m_deviceWindowOpen)
        return;
    QDialog::done(result);
}

void MainWindow::RunSimpleScan() {
    if (IsBusy())
        return;
    ConnectionSettingsDialog settings(ConnectionSettingsDialog::Mode::Normal, this);
    if (settings.exec() != QDialog::Accepted)
        return;
    m_scan->Start(ScanParametersOf(settings.Settings()));
}

void MainWindow::RunExtendedScan() {
    if (IsBusy())
        return;
    ExtendedScanDialog dialog(*m_devices, this);
    dialog.exec();
}

void MainWindow::OpenDeviceWindow(int row, bool updateMode) {
    if (row < 0 || row >= m_devices->rowCount() || IsBusy())
        return;
    const DeviceRow device = m_devices->Row(row);
    // The result belongs to this device's row, wherever that row is when the window ends.
    const QPersistentModelIndex deviceRow = m_devices->index(row, DeviceListModel::SlaveAddress);
    DeviceWindowRequest request;
    request.device = device.device;
    // A device left in its update mode goes straight into the firmware update.
    const bool inUpdateMode = device.status == DeviceStatus::InUpdateMode;
    request.updateOnly = inUpdateMode || updateMode;
    request.closeAfterUpdate = inUpdateMode;
    const DeviceWindowResult ended = RunDeviceWindow(request);
    const int result = ended.result;
    if (deviceRow.isValid()) {
        const int now = deviceRow.row();
        // The row shows the settings the device has now, which a confirmed write changed: the
        // next double click reaches it there.
        m_devices->SetDevice(now, ended.device);
        switch (result) {
        case DeviceStatus::Found:
        case DeviceStatus::OpenFailed:
        case DeviceStatus::InUpdateMode:
            m_devices->SetStatus(now, result);
            break;
        default:
            m_devices->SetStatus(now, DeviceStatus::NotChecked);
            break;
        }
    }
    m_ui->deviceList->clearSelection();
}

void MainWindow::DeleteAllRows() {
    if (m_deviceWindowOpen)
        return;
    m_devices->Clear();
}

void MainWindow::DeleteMarkedRows() {
    if (m_deviceWindowOpen)
        return;
    QModelIndexList marked = m_ui->deviceList->selectionModel()->selectedRows();
    std::ranges::sort(marked, std::greater{}, &QModelIndex::row);
    for (const QModelIndex& index : marked)
        m_devices->removeRow(index.row());
}

void MainWindow::UpdateMarkedDevice() {
    const QModelIndexList marked = m_ui->deviceList->selectionModel()->selectedRows();
    if (marked.isEmpty())
        return;
    const auto first = std::ranges::min(marked, {}, &QModelIndex::row);
    OpenDeviceWindow(first.row(), true);
}

void MainWindow::UpdateFirmware() {
    if (IsBusy())
        return;
    ConnectionSettingsDialog dialog(ConnectionSettingsDialog::Mode::Update, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const ConnectionSettings& settings = dialog.Settings();
    DeviceWindowRequest request;
    request.device = {settings.FirstAddress(), settings.PortNumber(), settings.BaudRate(),
                      settings.parity, settings.stopBits};
    request.updateOnly = true;
    request.closeAfterUpdate = true;
    request.updateBaudRate = settings.UpdateBaudRate();
    // The device list stays as it is, whatever the update's outcome.
    RunDeviceWindow(request);
}

void MainWindow::ShowAbout() {
    AboutDialog about(this);
    about.exec();
}

void MainWindow::InsertSampleRows() {
    if (m_deviceWindowOpen)
        return;
    constexpr int even = ParityCode::Even;
    constexpr int none = ParityCode::None;
    constexpr int odd = ParityCode::Odd;
    constexpr int one = StopBitsCode::One;
    constexpr int two = StopBitsCode::Two;
    static const DeviceRow samples[] = {
        {{60, 5, 57600, even, one}, -2},   {{19, 1, 4800, even, one}, 0},
        {{20, 1, 4800, even, one}, 0},     {{21, 1, 4800, even, one}, 0},
        {{5, 8, 19200, even, one}, -1},    {{97, 8, 19200, even, one}, -1},
        {{135, 8, 19200, even, one}, -1},  {{77, 12, 115200, none, two}, 0},
        {{84, 12, 115200, none, two}, 0},  {{105, 12, 115200, none, two}, 0},
        {{183, 12, 115200, none, two}, 0}, {{216, 12, 115200, none, two}, 0},
        {{1, 3, 9600, odd, one}, 1},       {{34, 3, 9600, odd, one}, 1},
        {{75, 3, 9600, odd, one}, 1},      {{22, 3, 9600, odd, one}, 1},
    };
    for (const DeviceRow& row : samples)
        m_devices->InsertAtTop(row);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    // Only the device list has a menu; requests from the buttons, the logo or the flag end here
    // too. Its commands change the list: none while a device's window works.
    if (!m_deviceWindowOpen && m_ui->deviceList->geometry().contains(event->pos()))
        ShowListMenu(event->globalPos());
}

void MainWindow::ShowListMenu(const QPoint& globalPosition) {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("deviceListMenu"));
    menu.addAction(LoadText(10073), this, &MainWindow::DeleteAllRows);
    menu.addSeparator();
    menu.addAction(LoadText(10075), this, &MainWindow::DeleteMarkedRows);
    menu.addSeparator();
    menu.addAction(LoadText(10085), this, &MainWindow::UpdateMarkedDevice);
    menu.exec(globalPosition);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Enter ends the window, as its OK command, unless a push button takes it.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !qobject_cast<QPushButton*>(focusWidget())) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace koravin
