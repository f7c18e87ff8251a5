#include "register_window.h"

#include "ui_register_window.h"

#include "device/files/windows1252.h"
#include "device/history/register_list_model.h"

#include "app/bus_client.h"
#include "app/images.h"
#include "app/message_service.h"
#include "app/monitor/traffic_monitor_window.h"
#include "app/serial_error_text.h"
#include "app/texts.h"
#include "bus/opening.h"
#include "bus/reading.h"
#include "link/number_text.h"
#include "link/register_map.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenuBar>
#include <QProgressBar>
#include <QRegularExpressionValidator>

#include <chrono>
#include <utility>

namespace koravin {

namespace {

void SelectIndex(QComboBox* list, int index) {
    // An index outside the list selects nothing, as an empty selection shows.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

} // namespace

RegisterWindow::RegisterWindow(const DeviceWindowRequest& request, QProgressBar* mainProgress,
                               QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::RegisterWindow>()), m_mainProgress(mainProgress),
      m_request(request), m_bus(new BusClient(this)), m_device(request.device) {
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    CreateMenu();
    ArrangeInDialogUnits();

    m_stopBitsGroup = new QButtonGroup(this);
    m_stopBitsGroup->addButton(m_ui->stopBits1Radio, 0);
    m_stopBitsGroup->addButton(m_ui->stopBits2Radio, 1);

    const auto* digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    for (QLineEdit* edit : {m_ui->slaveAddressEdit, m_ui->factorEdit, m_ui->startAddressEdit,
                            m_ui->countEdit, m_ui->periodEdit})
        edit->setValidator(digits);
    // Enter is the window's own (it asks before closing); a focused button is clicked by it.
    for (QPushButton* button : {m_ui->applyButton, m_ui->readButton, m_ui->closeButton})
        button->setAutoDefault(false);

    FitToScreen(screen()->availableGeometry());

    connect(m_ui->closeButton, &QPushButton::clicked, this, &RegisterWindow::reject);
    connect(m_ui->readButton, &QPushButton::clicked, this, &RegisterWindow::OnReadButton);
    connect(m_ui->applyButton, &QPushButton::clicked, this, &RegisterWindow::OnApplyChanges);
    connect(m_bus, &BusClient::busyChanged, this, &RegisterWindow::ShowBusy);
    connect(m_bus, &BusClient::freed, this, &RegisterWindow::CloseIfAskedMeanwhile);
    connect(findChild<QAction*>(QStringLiteral("actionSaveConfiguration")), &QAction::triggered,
            this, &RegisterWindow::SaveConfiguration);
    connect(findChild<QAction*>(QStringLiteral("actionLoadConfiguration")), &QAction::triggered,
            this, &RegisterWindow::LoadConfiguration);
}

RegisterWindow::~RegisterWindow() {
    // The bus goes with the window: its engine stops the work at hand and lets the port go.
    if (m_busyCursor)
        QGuiApplication::restoreOverrideCursor();
}

void RegisterWindow::CreateMenu() {
    // The layout's German texts; the opening sequence puts in those of the current language.
    m_menuBar = new QMenuBar(this);
    m_configurationMenu = m_menuBar->addMenu(QStringLiteral("Konfiguration"));
    m_configurationMenu->setObjectName(QStringLiteral("menuConfiguration"));
    m_configurationMenu->addAction(QStringLiteral("Speichern"))
        ->setObjectName(QStringLiteral("actionSaveConfiguration"));
    m_configurationMenu->addAction(QStringLiteral("Laden"))
        ->setObjectName(QStringLiteral("actionLoadConfiguration"));
    m_deviceMenu = m_menuBar->addMenu(QStringLiteral("Gerät"));
    m_deviceMenu->setObjectName(QStringLiteral("menuDevice"));
    m_deviceMenu->addAction(QStringLiteral("Neustarten"), this, &RegisterWindow::RestartDevice)
        ->setObjectName(QStringLiteral("actionRestart"));
    m_deviceMenu
        ->addAction(QStringLiteral("Aktualisieren"), this, &RegisterWindow::RunFirmwareUpdate)
        ->setObjectName(QStringLiteral("actionUpdateFirmware"));
    m_deviceMenu->addSeparator();
    m_trendAction = m_deviceMenu->addAction(QStringLiteral("Verlauf anzeigen"), this,
                                            &RegisterWindow::ShowTrend);
    m_trendAction->setObjectName(QStringLiteral("actionShowTrend"));
    // The program's one traffic monitor, standing over this window while it is open.
    m_trafficAction = m_deviceMenu->addAction(QStringLiteral("Datenverkehr"), this,
                                              [this] { ShowTrafficMonitor(this); });
    m_trafficAction->setObjectName(QStringLiteral("actionShowTraffic"));
    layout()->setMenuBar(m_menuBar);
}

int RegisterWindow::exec() {
    StartOpening();
    // The window may have ended already: an update-only run that the technician cancelled at once.
    return m_ended ? result() : QDialog::exec();
}

void RegisterWindow::StartOpening() {
    if (m_request.updateOnly) {
        RunFirmwareUpdate(); // which ends the window
        return;
    }
    if (m_request.closeAfterUpdate) {
        // No opener asks for this without the update itself: the device stays marked as left
        // in its update mode.
        EndWindow(-2);
        return;
    }
    PrepareControls();
    if (m_mainProgress) {
        m_mainProgress->setRange(1, 4);
        m_mainProgress->setValue(1);
        m_mainProgress->setEnabled(true);
    }
    ReadDeviceInformation(true, [this](ReplyStatus status, const SerialError* failure) {
        OnOpened(status, failure);
    });
}

void RegisterWindow::setVisible(bool visible) {
    // Until its opening has succeeded the technician follows it on the main window's progress
    // bar; a window whose opening failed is never seen, nor one that only updates the firmware.
    if (visible && !m_opened)
        return;
    QDialog::setVisible(visible);
}

bool RegisterWindow::IsBusy() const {
    return m_bus->IsBusy();
}

void RegisterWindow::PrepareForPicture() {
    PrepareControls();
    m_opened = true;
}

void RegisterWindow::PrepareControls() {
    SetTexts();
    SetUpKeyboard();
    setWindowIcon(ApplicationIcon());
    m_ui->exportProgress->setRange(1, 1);
    m_ui->exportProgress->setValue(1);
    m_ui->exportProgress->setEnabled(false);
    m_ui->periodEdit->setText(QStringLiteral("1000"));
    m_ui->startAddressEdit->setText(QStringLiteral("4"));
    m_ui->countEdit->setText(QStringLiteral("73"));
    FillLists();
    CreateRegisterColumns();
}

void RegisterWindow::ReadDeviceInformation(
    bool stepMainProgress, std::function<void(ReplyStatus, const SerialError*)> finished) {
    m_bus->Start(std::make_shared<Opening>(
        m_device, Opening::Callbacks{
                      m_bus->OnGui<int, const ReplyEvaluation&>(
                          [this, stepMainProgress](int first, const ReplyEvaluation& reply) {
                              ShowReply(reply, first);
                              if (stepMainProgress && reply.status == ReplyStatus::Accepted)
                                  StepMainProgress();
                          }),
                      m_bus->Finishing<const Opening::Result&>(
                          [this, finished = std::move(finished)](const Opening::Result& result) {
                              if (!result.failure && result.status == ReplyStatus::Accepted)
                                  m_conversionFactor =
                                      ParseNumberText(m_ui->factorEdit->text().toStdString());
                              finished(result.status, result.failure ? &*result.failure : nullptr);
                          })}));
}

void RegisterWindow::OnOpened(ReplyStatus status, const SerialError* failure) {
    if (failure) {
        // The port's failure is told while the bar still shows how far the opening came.
        ShowMessageBox(SerialErrorText(*failure), 10095, MessageStyle::WarningOk);
        ResetMainProgress();
        EndWindow(-1);
        return;
    }
    ResetMainProgress();
    if (status != ReplyStatus::Accepted) {
        ShowResponseError(status);
        EndWindow(-1);
        return;
    }
    m_timing = TimingForBaudRate(static_cast<std::uint32_t>(m_device.baudRate), m_timing);
    m_opened = true;
    emit opened();
    // exec() asked to be shown while the opening ran.
    if (testAttribute(Qt::WA_ShowModal))
        QDialog::setVisible(true);
}

void RegisterWindow::SetTexts() {
    const struct {
        QWidget* widget;
        int text;
    } texts[] = {
        {m_ui->deviceInfoHeading, 10020}, {m_ui->slaveAddressLabel, 10002},
        {m_ui->baudRateLabel, 10004},     {m_ui->parityLabel, 10005},
        {m_ui->stopBitsLabel, 10006},     {m_ui->factorLabel, 10022},
        {m_ui->applyButton, 10023},       {m_ui->startAddressLabel, 10025},
        {m_ui->countLabel, 10026},        {m_ui->periodUnitLabel, 10027},
        {m_ui->cyclicCheck, 10028},       {m_ui->readButton, 10029},
        {m_ui->closeButton, 10014},
    };
    for (const auto& [widget, text] : texts) {
        if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(LoadText(text));
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setText(LoadText(text));
    }
    m_ui->writeGroup->setTitle(LoadText(10021));
    m_ui->readGroup->setTitle(LoadText(10024));

    m_configurationMenu->setTitle(LoadText(10079));
    m_deviceMenu->setTitle(LoadText(10083));
    const QList<QAction*> configuration = m_configurationMenu->actions();
    configuration[0]->setText(LoadText(10080));
    configuration[1]->setText(LoadText(10081));
    const QList<QAction*> device = m_deviceMenu->actions();
    device[0]->setText(LoadText(10084));
    device[1]->setText(LoadText(10085));
    m_trendAction->setText(LoadText(10200));
    m_trafficAction->setText(LoadText(10300));
    NameControls();
}

void RegisterWindow::FillLists() {
    m_ui->baudRateCombo->clear();
    for (const std::uint32_t baudRate : kBaudRates)
        m_ui->baudRateCombo->addItem(QString::number(baudRate));
    m_ui->parityCombo->clear();
    for (const int text : {10009, 10007, 10010})
        m_ui->parityCombo->addItem(LoadText(text));
    m_ui->baudRateCombo->setCurrentIndex(-1);
    m_ui->parityCombo->setCurrentIndex(-1);

    QTableWidget* info = m_ui->deviceInfoList;
    info->clear();
    info->setColumnCount(2);
    info->setRowCount(kIdentificationRows);
    info->setHorizontalHeaderLabels({LoadText(10020), QString()});
    info->verticalHeader()->hide();
    info->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    info->verticalHeader()->setMinimumSectionSize(0);
    info->verticalHeader()->setDefaultSectionSize(info->fontMetrics().height());
    const int width = info->width();
    info->setColumnWidth(0, static_cast<int>(width * 0.3));
    info->setColumnWidth(1, static_cast<int>(width * 0.7));
    info->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int row = 0; row < kIdentificationRows; ++row) {
        info->setItem(row, 0, new QTableWidgetItem(LoadText(kIdentificationFirstLabelText + row)));
        info->setItem(row, 1, new QTableWidgetItem());
    }
}

void RegisterWindow::CreateRegisterColumns() {
    m_model = new RegisterListModel(RegisterColumnTitles(), this);
    QTableView* list = m_ui->registerList;
    list->setModel(m_model);
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first) {
                if (m_model->Row(first).HasError())
                    FitErrorColumn(first);
            });
    QHeaderView* header = list->horizontalHeader();
    header->setSectionsMovable(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setMinimumSectionSize(0);
    header->setHighlightSections(false);
    for (int column = 0; column < m_model->columnCount(); ++column)
        header->resizeSection(column, HeadingWidth(m_model->Heading(column)));
    // One fixed row height: the view never measures rows, however many there are.
    QHeaderView* rows = list->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(list->fontMetrics().height() + 4);
}

void RegisterWindow::FitErrorColumn(int row) {
    // Grows the column to an error text longer than any before it, so the exception code can be
    // read; a column the technician narrowed stays so until a longer text comes.
    const int width = HeadingWidth(m_model->CellText(row, kErrorColumn));
    if (width <= m_widestErrorText)
        return;
    m_widestErrorText = width;
    QHeaderView* header = m_ui->registerList->horizontalHeader();
    if (header->sectionSize(kErrorColumn) < width)
        header->resizeSection(kErrorColumn, width);
}

int RegisterWindow::HeadingWidth(const QString& heading) const {
    return m_ui->registerList->fontMetrics().horizontalAdvance(heading) + 15;
}

void RegisterWindow::StepMainProgress() {
    if (m_mainProgress)
        m_mainProgress->setValue(m_mainProgress->value() + 1);
}

void RegisterWindow::ResetMainProgress() {
    if (!m_mainProgress)
        return;
    m_mainProgress->setRange(1, 1);
    m_mainProgress->setValue(1);
    m_mainProgress->setEnabled(false);
}

void RegisterWindow::ShowReply(const ReplyEvaluation& reply, int first) {
    m_lastErrorCode = reply.errorCode;
    for (const auto& [address, value] : reply.registers) {
        switch (address) {
        case 0:
            m_ui->slaveAddressEdit->setText(QString::number(value));
            break;
        case 1:
            SelectIndex(m_ui->baudRateCombo, value);
            break;
        case 2:
            SelectIndex(m_ui->parityCombo, value);
            break;
        case 3:
            SetStopBitsRadio(value - 1);
            break;
        case 4:
            m_ui->factorEdit->setText(QString::number(value));
            break;
        default:
            break;
        }
    }
    for (std::size_t n = 0; n < reply.identification.size(); ++n) {
        const int infoRow = first + static_cast<int>(n);
        if (infoRow < 0 || infoRow >= kIdentificationRows)
            break;
        m_ui->deviceInfoList->item(infoRow, 1)->setText(FromWindows1252(reply.identification[n]));
    }
}

void RegisterWindow::AddReading(const RegisterReading& reading) {
    const ReplyEvaluation& reply = reading.reply;
    ShowReply(reply, 0);
    RegisterRow row;
    row.SetTimeMs(
        std::chrono::duration_cast<std::chrono::milliseconds>(reading.time.time_since_epoch())
            .count());
    if (reply.answeringSlave)
        row.SetSlave(*reply.answeringSlave);
    bool showsRegisters = false;
    for (const auto& [address, value] : reply.registers) {
        if (address >= kFirstColumnRegister) {
            row.SetValue(address, value);
            showsRegisters = true;
        }
    }
    if (reply.status != ReplyStatus::Accepted) {
        if (reply.errorCode)
            row.SetError(reply.status, *reply.errorCode);
        else
            row.SetError(reply.status);
    }
    m_model->InsertReading(row);
    if (showsRegisters)
        m_ui->registerList->scrollToTop();
}

QString RegisterWindow::MismatchText() const {
    QString text = LoadText(10059);
    if (m_lastErrorCode)
        text += QString::asprintf(" 0x%.2x", *m_lastErrorCode);
    return text;
}

void RegisterWindow::ShowResponseError(ReplyStatus status) {
    switch (status) {
    case ReplyStatus::NothingReceived:
        ShowTextBox(10060, MessageStyle::WarningOk);
        break;
    case ReplyStatus::Mismatch:
        ShowMessageBox(MismatchText(), 10095, MessageStyle::WarningOk);
        break;
    case ReplyStatus::CrcMismatch:
        ShowTextBox(10058, MessageStyle::WarningOk);
        break;
    case ReplyStatus::Accepted:
    case ReplyStatus::Malformed:
        ShowTextBox(10061, MessageStyle::WarningOk);
        break;
    }
}

void RegisterWindow::SetStopBitsRadio(int index) {
    m_stopBitRadio = index;
    // An exclusive group cannot uncheck its last button; open it for a moment.
    m_stopBitsGroup->setExclusive(false);
    m_ui->stopBits1Radio->setChecked(index == 0);
    m_ui->stopBits2Radio->setChecked(index == 1);
    m_stopBitsGroup->setExclusive(true);
}

void RegisterWindow::EndWindow(int result) {
    StopCyclicReading();
    // Whatever the window still has on its bus stops, and the port is let go at once: the main
    // window may scan on it as soon as this one has ended.
    m_bus->Release();
    done(result);
}

void RegisterWindow::done(int result) {
    m_ended = true;
    // A dialog ends its modal run when it is hidden; one that was never shown (its opening
    // failed, or it only updated the firmware) is shown first where nobody sees it.
    if (!isVisible() && !m_opened) {
        setAttribute(Qt::WA_DontShowOnScreen);
        QDialog::setVisible(true);
    }
    QDialog::done(result);
}

void RegisterWindow::ShowBusy(bool busy) {
    // While a transaction the technician started runs, nothing else starts one; the cyclic
    // reading goes on beside it and can be stopped. The cursor says so over every window: the
    // opening and an update-only run have no window of their own to show it.
    m_focus.Change(*this, [&] {
        m_ui->applyButton->setEnabled(!busy && !IsCyclicReading());
        m_ui->readButton->setEnabled(!busy || IsCyclicReading());
        m_ui->closeButton->setEnabled(!busy);
    });
    for (const char* name : {"actionRestart", "actionUpdateFirmware"})
        if (auto* action = findChild<QAction*>(QLatin1String(name)))
            action->setEnabled(!busy);
    if (busy != m_busyCursor) {
        m_busyCursor = busy;
        if (busy)
            QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    }
}

bool RegisterWindow::PutsOffClosing() const {
    return IsBusy() || m_update;
}

void RegisterWindow::CloseIfAskedMeanwhile() {
    // Only once the handler that ended the work has shown all it had to show: a close carried out
    // from within one of its boxes would end the window in the middle of its sequence.
    if (m_ended || !isVisible() || PutsOffClosing() || m_closeWhenFree == CloseRequest::None)
        return;
    if (std::exchange(m_closeWhenFree, CloseRequest::None) == CloseRequest::Confirm)
        ConfirmClose();
    else
        reject();
}

void RegisterWindow::reject() {
    // Not while a transaction the technician started runs, nor during a firmware update from its
    // update command to its last box: that ends first, and the close follows then, as the key
    // would have been taken only once the window was free again. "Abbrechen", Esc and the close
    // box: readings that were never saved are not dropped without the question that Enter asks.
    if (PutsOffClosing()) {
        m_closeWhenFree = CloseRequest::Close;
        return;
    }
    if (m_model && m_model->HasUnsavedRows())
        ConfirmClose();
    else
        EndWindow(1);
}

void RegisterWindow::ConfirmClose() {
    if (PutsOffClosing()) {
        m_closeWhenFree = CloseRequest::Confirm;
        return;
    }
    if (ShowTextBox(10070, MessageStyle::WarningOkCancelSecondDefault) == MessageResult::Ok)
        EndWindow(1);
}

void RegisterWindow::changeEvent(QEvent* event) {
    // Texts are set when the window opens; until then the layout's stay.
    if (event->type() == QEvent::LanguageChange && m_model) {
        SetTexts();
        RetitleRegisterColumns();
        if (IsCyclicReading())
            m_ui->readButton->setText(LoadText(10030));
        QTableWidget* info = m_ui->deviceInfoList;
        info->setHorizontalHeaderLabels({LoadText(10020), QString()});
        for (int row = 0; row < kIdentificationRows; ++row)
            info->item(row, 0)->setText(LoadText(kIdentificationFirstLabelText + row));
    }
    QDialog::changeEvent(event);
}

void RegisterWindow::keyPressEvent(QKeyEvent* event) {
    // Shift+F10 opens the register list's menu as the menu key does, which many keyboards lack.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        contextMenuEvent(&menuKey);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        else
            ConfirmClose();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace koravin
