#include "traffic_monitor_window.h"

#include "app/language.h"
#include "app/message_service.h"
#include "app/settings.h"
#include "app/tab_order.h"
#include "program_traffic.h"
#include "traffic_frame_text.h"
#include "traffic_table_model.h"
#include "traffic_wording.h"
#include "ui_traffic_monitor_window.h"

#include "bus/traffic/traffic_ring.h"
#include "bus/traffic/traffic_text.h"
#include "link/modbus_master.h"
#include "link/wait.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <cerrno>
#include <chrono>
#include <ctime>

namespace koravin {

namespace {

constexpr int kRefreshMs = 100;
constexpr int kFilterDelayMs = 250;
constexpr qint64 kMegabyte = 1024 * 1024;
constexpr int kFunctions[] = {FunctionCode::ReadHoldingRegisters,
                              FunctionCode::WriteMultipleRegisters,
                              FunctionCode::DeviceIdentification};

struct FormatChoice {
    CaptureFormat format;
    const char* name;
    const char* suffix;
};
constexpr FormatChoice kFormats[] = {{CaptureFormat::Csv, "CSV", "csv"},
                                     {CaptureFormat::JsonLines, "JSON Lines", "jsonl"},
                                     {CaptureFormat::Pcap, "pcap", "pcap"}};

const QString kSlaveKey = QStringLiteral("traffic/slave");
const QString kFunctionKey = QStringLiteral("traffic/function");
const QString kOutcomeKey = QStringLiteral("traffic/outcome");
const QString kTextKey = QStringLiteral("traffic/text");
const QString kFilteredOnlyKey = QStringLiteral("traffic/filteredOnly");
const QString kFileSizeKey = QStringLiteral("traffic/fileSizeMB");
const QString kCapacityKey = QStringLiteral("traffic/capacity");
// Where the monitor stood over a window of that kind (its class name follows).
const QString kPlacementKey = QStringLiteral("traffic/placementOver/");
// The monitor's height on a screen where it stands beside the controls of another window.
constexpr int kShareOfScreenHeight = 45; // percent
constexpr int kControlsGap = 8;          // pixels

QString Fill(int number, std::initializer_list<QString> values) {
    std::vector<std::string> texts;
    for (const QString& value : values)
        texts.push_back(value.toStdString());
    return QString::fromStdString(FillPattern(LoadText(number).toStdString(), texts));
}

// The outcome's name in the filter: its text without the values it takes.
QString OutcomeName(int number) {
    QString name = LoadText(number);
    name.remove(QStringLiteral("%1"));
    while (name.endsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}

QString DefaultFileName(const char* suffix) {
    const std::time_t now = std::chrono::system_clock::to_time_t(Now());
    std::tm local{};
    char name[64] = {};
    if (localtime_r(&now, &local))
        std::strftime(name, sizeof name, "%Y-%m-%d_%H-%M-%S_KORAVIN_Traffic", &local);
    return QString::fromLatin1(name) + QLatin1Char('.') + QLatin1String(suffix);
}

// Why a recording or an export failed, as the technician reads it: what happened to a pipe's
// reader or to the file in our words, other failures in the system's. whileRecording: the
// failure ended a recording that was running.
QString FailureReason(int error, bool whileRecording) {
    switch (error) {
    case EPIPE:
        return LoadText(whileRecording ? 10500 : 10503);
    case ENXIO:
        return LoadText(10501);
    case ETIMEDOUT:
        return LoadText(10503);
    case ENOENT:
        if (whileRecording)
            return LoadText(10502);
        break;
    default:
        break;
    }
    return qt_error_string(error);
}

// The controls of a window that the monitor leaves in view: its buttons, group boxes and fields,
// as one rectangle on the screen; those of a list (a table's corner button) are the list's, those
// of its dialogs and menus theirs.
QRect ControlsOf(const QWidget& window) {
    QRect controls;
    for (QWidget* child : window.findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(child) ||
                             qobject_cast<QGroupBox*>(child) ||
                             qobject_cast<QAbstractSpinBox*>(child) ||
                             qobject_cast<QComboBox*>(child) || qobject_cast<QLineEdit*>(child);
        if (!control || !child->isVisible() || child->window() != &window)
            continue; // a dialog's or menu's are not the window's
        bool inList = false;
        for (QWidget* above = child->parentWidget(); above && above != &window;
             above = above->parentWidget())
            inList = inList || qobject_cast<QAbstractItemView*>(above);
        if (!inList)
            controls |= QRect(child->mapToGlobal(QPoint(0, 0)), child->size());
    }
    return controls;
}

QString NativePath(const std::string& path) {
    return QDir::toNativeSeparators(QFile::decodeName(path.c_str()));
}

// A busy cursor for work the technician waits for.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::BusyCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

TrafficMonitorWindow::TrafficMonitorWindow(TrafficRing& ring, TrafficTap& tap, QWidget* parent)
    : ToolWindow(parent), m_ui(std::make_unique<Ui::TrafficMonitorWindow>()), m_ring(ring),
      m_tap(tap), m_model(new TrafficTableModel(ring, this)) {
    m_ui->setupUi(this);
    SetUpFlag(*m_ui->flagLabel);
    PressedByEnter({m_ui->pauseButton, m_ui->clearButton, m_ui->exportButton, m_ui->recordButton});

    QTableView& table = *m_ui->trafficTable;
    table.setModel(m_model);
    table.verticalHeader()->hide();
    // By whole rows, whatever the style prefers: the view holds its rows by their count.
    table.setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    table.verticalHeader()->setDefaultSectionSize(table.fontMetrics().height() + 4);
    QHeaderView& header = *table.horizontalHeader();
    header.setSectionsMovable(true);
    const int digit = table.fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const std::pair<int, int> widths[] = {
        {TrafficTableModel::Time, 16},     {TrafficTableModel::Gap, 11},
        {TrafficTableModel::Port, 8},      {TrafficTableModel::Slave, 7},
        {TrafficTableModel::Function, 9},  {TrafficTableModel::Outcome, 28},
        {TrafficTableModel::RoundTrip, 13}};
    // Wide enough for the values and for the header in either language.
    for (const auto& [column, characters] : widths) {
        int width = characters * digit;
        for (const LanguageId language : {kGerman, kUsEnglish}) {
            const QString title = LoadText(kTrafficHeaderTexts[column], language);
            width = std::max(width, header.fontMetrics().horizontalAdvance(title) + 3 * digit);
        }
        table.setColumnWidth(column, width);
    }
    header.setSectionResizeMode(TrafficTableModel::Summary, QHeaderView::Stretch);
    m_ui->frameView->setMinimumHeight(table.fontMetrics().height() * 7);
    m_ui->splitter->setStretchFactor(0, 3);
    m_ui->splitter->setStretchFactor(1, 1);

    m_exportMenu = new QMenu(this);
    m_exportMenu->setObjectName(QStringLiteral("exportMenu"));
    m_filteredOnly = m_exportMenu->addAction(QString());
    m_filteredOnly->setCheckable(true);
    m_exportMenu->addSeparator();
    for (std::size_t k = 0; k < std::size(kFormats); ++k) {
        const CaptureFormat format = kFormats[k].format;
        m_exportActions[k] = m_exportMenu->addAction(
            QString(), this, [this, format] { Export(format, m_filteredOnly->isChecked()); });
    }
    m_ui->exportButton->setMenu(m_exportMenu);

    // The boxes grow with their texts in the language switched to.
    for (QComboBox* box : {m_ui->functionFilter, m_ui->outcomeFilter})
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    FillChoices();
    SetTexts();
    LoadSettings();

    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &TrafficMonitorWindow::Refresh);
    m_filterDelay.setSingleShot(true);
    m_filterDelay.setInterval(kFilterDelayMs);
    connect(&m_filterDelay, &QTimer::timeout, this, &TrafficMonitorWindow::ApplyFilter);

    connect(m_ui->slaveFilter, &QSpinBox::valueChanged, this, &TrafficMonitorWindow::ApplyFilter);
    connect(m_ui->functionFilter, &QComboBox::currentIndexChanged, this,
            &TrafficMonitorWindow::ApplyFilter);
    connect(m_ui->outcomeFilter, &QComboBox::currentIndexChanged, this,
            &TrafficMonitorWindow::ApplyFilter);
    connect(m_ui->searchEdit, &QLineEdit::textChanged, &m_filterDelay, qOverload<>(&QTimer::start));
    connect(m_ui->searchEdit, &QLineEdit::returnPressed, this, &TrafficMonitorWindow::ApplyFilter);

    // Following is the technician's to choose: a scroll by hand (the bar, the wheel) that ends at
    // the bottom follows, one that ends elsewhere stops following. What the rows do to the bar
    // (rows leaving the top of a full ring) is no choice and changes nothing.
    connect(table.verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
        const QScrollBar& bar = *Table().verticalScrollBar();
        m_following = bar.sliderPosition() >= bar.maximum();
    });
    // A row chosen is looked at: the view stays with it, unless it is the newest. A row that
    // became current because the ring dropped the one chosen is no choice.
    connect(table.selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid() && !m_refreshing)
                    m_following = current.row() + 1 == m_model->rowCount();
                ShowSelected();
            });
    connect(m_model, &QAbstractItemModel::modelReset, this, &TrafficMonitorWindow::ShowSelected);

    connect(m_ui->pauseButton, &QPushButton::toggled, this, [this](bool paused) {
        m_model->SetPaused(paused);
        if (!paused) {
            m_following = true;
            Table().scrollToBottom();
        }
    });
    connect(m_ui->clearButton, &QPushButton::clicked, this, [this] {
        m_ring.Clear();
        Refresh();
    });
    // Toggled, not clicked: assistive technology's toggle action only toggles.
    connect(m_ui->recordButton, &QPushButton::toggled, this, [this](bool record) {
        if (record)
            StartRecording();
        else
            StopRecording();
    });
    connect(m_ui->fileSizeLimit, &QSpinBox::valueChanged, this,
            [](int megabytes) { OpenSettings()->setValue(kFileSizeKey, megabytes); });
    connect(m_ui->capacity, &QSpinBox::valueChanged, this, [this](int capacity) {
        m_ring.SetCapacity(static_cast<std::size_t>(capacity));
        OpenSettings()->setValue(kCapacityKey, capacity);
        Refresh();
    });
    connect(m_filteredOnly, &QAction::toggled, this,
            [](bool only) { OpenSettings()->setValue(kFilteredOnlyKey, only); });

    SetTabOrder({m_ui->slaveFilter, m_ui->functionFilter, m_ui->outcomeFilter, m_ui->searchEdit,
                 m_ui->flagLabel, m_ui->trafficTable, m_ui->frameView, m_ui->pauseButton,
                 m_ui->clearButton, m_ui->exportButton, m_ui->recordButton, m_ui->fileSizeLimit,
                 m_ui->capacity});
}

TrafficMonitorWindow::~TrafficMonitorWindow() {
    // A text typed just before is kept too.
    if (m_filterDelay.isActive())
        ApplyFilter();
    StopRecording();
}

QTableView& TrafficMonitorWindow::Table() {
    return *m_ui->trafficTable;
}

void TrafficMonitorWindow::FillChoices() {
    m_ui->functionFilter->addItem(QString(), 0);
    for (const int function : kFunctions)
        m_ui->functionFilter->addItem(QString::number(function), function);
    m_ui->outcomeFilter->addItem(QString(), -1);
    for (int outcome = 0; outcome < kTrafficOutcomeCount; ++outcome)
        m_ui->outcomeFilter->addItem(QString(), outcome);
}

void TrafficMonitorWindow::SetTexts() {
    setWindowTitle(LoadText(10300));
    m_ui->slaveLabel->setText(LoadText(10508));
    m_ui->functionLabel->setText(LoadText(10509));
    m_ui->outcomeLabel->setText(LoadText(10510));
    m_ui->searchLabel->setText(LoadText(10314));
    m_ui->slaveFilter->setSpecialValueText(LoadText(10315));
    m_ui->functionFilter->setItemText(0, LoadText(10315));
    m_ui->outcomeFilter->setItemText(0, LoadText(10315));
    for (int outcome = 0; outcome < kTrafficOutcomeCount; ++outcome)
        m_ui->outcomeFilter->setItemText(outcome + 1, OutcomeName(kTrafficOutcomeTexts[outcome]));
    m_ui->pauseButton->setText(LoadText(10309));
    m_ui->clearButton->setText(LoadText(10310));
    m_ui->exportButton->setText(LoadText(10311));
    m_ui->recordButton->setText(LoadText(10312));
    m_ui->fileSizeLabel->setText(LoadText(10338));
    m_ui->capacityLabel->setText(LoadText(10313));
    m_filteredOnly->setText(LoadText(10333));
    for (std::size_t k = 0; k < std::size(kFormats); ++k)
        m_exportActions[k]->setText(Fill(10334, {QLatin1String(kFormats[k].name)}));
    m_ui->flagLabel->ShowLanguage(CurrentLanguage());
    // The controls without a text of their own.
    m_ui->trafficTable->setAccessibleName(LoadText(10300));
    m_ui->frameView->setAccessibleName(LoadText(10339));
    m_model->Retranslate();
    ShowSelected();
    ShowRecordingState();
}

void TrafficMonitorWindow::LoadSettings() {
    const auto settings = OpenSettings();
    m_ui->slaveFilter->setValue(settings->value(kSlaveKey, 0).toInt());
    const int function = m_ui->functionFilter->findData(settings->value(kFunctionKey, 0).toInt());
    m_ui->functionFilter->setCurrentIndex(std::max(function, 0));
    const QString outcomeKey = settings->value(kOutcomeKey).toString();
    for (int outcome = 0; outcome < kTrafficOutcomeCount; ++outcome) {
        if (outcomeKey == QLatin1String(OutcomeKey(static_cast<TrafficOutcome>(outcome)).data()))
            m_ui->outcomeFilter->setCurrentIndex(outcome + 1);
    }
    m_ui->searchEdit->setText(settings->value(kTextKey).toString());
    m_filteredOnly->setChecked(settings->value(kFilteredOnlyKey, false).toBool());
    m_ui->fileSizeLimit->setValue(settings->value(kFileSizeKey, 100).toInt());
    {
        const QSignalBlocker quiet(m_ui->capacity);
        m_ui->capacity->setRange(static_cast<int>(kTrafficCapacityMin),
                                 static_cast<int>(kTrafficCapacityMax));
        m_ui->capacity->setValue(static_cast<int>(
            std::clamp(m_ring.Capacity(), kTrafficCapacityMin, kTrafficCapacityMax)));
    }
    ApplyFilter();
}

void TrafficMonitorWindow::ApplyFilter() {
    m_filterDelay.stop();
    TrafficFilter filter;
    filter.slave = m_ui->slaveFilter->value();
    filter.function = m_ui->functionFilter->currentData().toInt();
    const int outcome = m_ui->outcomeFilter->currentData().toInt();
    if (outcome >= 0)
        filter.outcome = static_cast<TrafficOutcome>(outcome);
    filter.text = m_ui->searchEdit->text().trimmed();
    if (filter == m_model->Filter())
        return;
    m_model->SetFilter(filter);
    if (m_following)
        Table().scrollToBottom();

    const auto settings = OpenSettings();
    settings->setValue(kSlaveKey, filter.slave);
    settings->setValue(kFunctionKey, filter.function);
    settings->setValue(kOutcomeKey, filter.outcome
                                        ? QString::fromLatin1(OutcomeKey(*filter.outcome).data())
                                        : QString());
    settings->setValue(kTextKey, filter.text);
}

void TrafficMonitorWindow::Refresh() {
    QTableView& table = Table();
    QScrollBar& bar = *table.verticalScrollBar();
    const int position = bar.value();
    m_refreshing = true;
    const int dropped = m_model->Refresh();
    m_refreshing = false;
    if (m_following && !m_model->Paused()) {
        table.scrollToBottom();
    } else if (dropped > 0) {
        // Not following, the view holds the rows it shows while older ones leave the top.
        bar.setValue(std::max(0, position - dropped));
    }
    ShowRecordingState();
}

void TrafficMonitorWindow::ShowSelected() {
    const QModelIndex current = Table().currentIndex();
    const auto entry = current.isValid() ? m_model->EntryAt(current.row()) : std::nullopt;
    if (entry)
        m_ui->frameView->setHtml(FrameDetailHtml(*entry));
    else
        m_ui->frameView->clear();
}

void TrafficMonitorWindow::Export(CaptureFormat format, bool filteredOnly) {
    const FormatChoice& choice =
        *std::find_if(std::begin(kFormats), std::end(kFormats),
                      [format](const FormatChoice& c) { return c.format == format; });
    const QString suffix = QLatin1String(choice.suffix);
    const QString path =
        Desktop().GetSaveFileName(this, {Fill(10335, {QLatin1String(choice.name), suffix}), suffix,
                                         DefaultFileName(choice.suffix)});
    if (path.isEmpty())
        return;
    int error = 0;
    std::uint64_t written = 0;
    {
        const BusyCursor busy;
        // The rows as they are at the click; transactions that come meanwhile are not in it.
        const std::deque<std::uint64_t> shown = m_model->Rows();
        const auto held = m_ring.Held();
        TrafficFileWriter writer;
        if (writer.Create(QFile::encodeName(path).toStdString(), format) == 0) {
            m_ring.Visit(held.first, held.end, [&](const TrafficEntry& entry) {
                if (!filteredOnly ||
                    std::binary_search(shown.begin(), shown.end(), entry.sequence)) {
                    writer.Write(entry);
                    ++written;
                }
                return true;
            });
        }
        error = writer.Finish();
    }
    const QString file = QDir::toNativeSeparators(path);
    if (error != 0)
        ShowMessageBox(Fill(10505, {file, FailureReason(error, false)}), 10095,
                       MessageStyle::WarningOk);
    else
        ShowMessageBox(Fill(10506, {QString::number(written), file}), 10095,
                       MessageStyle::InformationOk);
}

void TrafficMonitorWindow::StartRecording() {
    StopRecording();
    const QString path = Desktop().GetSaveFileName(
        this, {Fill(10335, {QStringLiteral("pcap / JSON Lines"), QStringLiteral("pcap *.jsonl")}),
               QStringLiteral("pcap"), DefaultFileName("pcap")});
    if (path.isEmpty()) {
        ShowRecordingState();
        return;
    }
    const std::string file = QFile::encodeName(path).toStdString();
    const RecordingSettings settings{file, CaptureFormatOf(file).value_or(CaptureFormat::Pcap),
                                     static_cast<std::uint64_t>(m_ui->fileSizeLimit->value()) *
                                         kMegabyte};
    int error = 0;
    // Told on the recorder's thread, and posted here: the window outlives the recorder (it stops
    // it before it goes), and a call posted meanwhile is dropped with the window.
    const int recording = ++m_recordings;
    m_recorder = TrafficRecorder::Start(
        settings, error, [this, recording](const RecordingProgress& progress) {
            QMetaObject::invokeMethod(
                this, [this, recording, progress] { RecordingFailed(recording, progress); },
                Qt::QueuedConnection);
        });
    if (!m_recorder) {
        ShowRecordingState();
        ShowMessageBox(Fill(10504, {QDir::toNativeSeparators(path), FailureReason(error, false)}),
                       10095, MessageStyle::WarningOk);
        return;
    }
    m_tap.Attach(m_recorder);
    ShowRecordingState();
}

void TrafficMonitorWindow::StopRecording() {
    if (!m_recorder)
        return;
    m_tap.Detach(m_recorder.get());
    const int error = m_recorder->Stop();
    const RecordingProgress progress = m_recorder->Progress();
    m_recorder.reset();
    ShowRecordingState();
    if (error != 0)
        ShowRecordingFailure(progress);
}

void TrafficMonitorWindow::RecordingFailed(int recording, const RecordingProgress& progress) {
    // Told by the recording running; one stopped since has told its end itself.
    if (!m_recorder || recording != m_recordings)
        return;
    m_tap.Detach(m_recorder.get());
    m_recorder->Stop();
    m_recorder.reset();
    ShowRecordingState();
    ShowRecordingFailure(progress);
}

void TrafficMonitorWindow::ShowRecordingFailure(const RecordingProgress& progress) {
    if (!isVisible())
        show();
    const QString text =
        Fill(10337, {NativePath(progress.failedFile), FailureReason(progress.error, true),
                     QString::number(progress.recorded), QString::number(progress.lost)});
    ShowMessageBoxWithoutWaiting(this, text, 10095, MessageStyle::WarningOk, [](int) {});
}

void TrafficMonitorWindow::ShowRecordingState() {
    {
        const QSignalBlocker quiet(m_ui->recordButton);
        m_ui->recordButton->setChecked(m_recorder != nullptr);
    }
    if (!m_recorder) {
        m_ui->recordingStatus->clear();
        return;
    }
    const RecordingProgress progress = m_recorder->Progress();
    const QString name = QFileInfo(QFile::decodeName(progress.file.c_str())).fileName();
    // A reader that does not keep up, and what it cost, is told as it happens.
    m_ui->recordingStatus->setText(
        progress.stalled || progress.lost > 0
            ? Fill(10507, {name, QString::number(progress.recorded),
                           QString::number(progress.waiting), QString::number(progress.lost)})
            : Fill(10336, {name, QString::number(progress.recorded)}));
    m_ui->recordingStatus->setToolTip(QFile::decodeName(progress.file.c_str()));
}

void TrafficMonitorWindow::ShowOver(QWidget* over) {
    QWidget* asking = over ? over->window() : nullptr;
    if (asking == this)
        asking = m_over;
    if (asking) {
        StandOver(asking);
        // Over a window of another kind than before: where it stood is kept for the next time
        // over one of that kind, and it takes its place over this one. (The first time, it is
        // placed as it shows.)
        if (m_shown && KindOf(asking) != m_placedFor) {
            KeepPlacement();
            PlaceOver(asking, asking->screen()->availableGeometry(),
                      frameGeometry().size() - size());
        }
    }
    show();
    raise();
    activateWindow();
}

void TrafficMonitorWindow::StandOver(QWidget* asking) {
    if (m_over)
        m_over->removeEventFilter(this);
    m_over = asking;
    asking->installEventFilter(this);
    winId(); // the window's handle, so that its owner can be set before it shows
    QWindow* owner = asking->windowHandle();
    if (!owner || windowHandle()->transientParent() == owner)
        return;
    // The window manager reads whom a window belongs to when it is shown: a window already shown
    // is shown again, or it would stay the old owner's and drop behind the new one whenever a box
    // of that one comes up.
    const bool shown = isVisible();
    if (shown)
        hide();
    windowHandle()->setTransientParent(owner);
    if (shown)
        show();
}

bool TrafficMonitorWindow::eventFilter(QObject* watched, QEvent* event) {
    // A message box raises the windows it belongs to, and a window manager may put the modal
    // register window above the monitor that stands over it (openbox keeps a modal dialog above
    // the transients of its transients): whenever that window becomes active again (the box
    // gone, a click), the monitor comes back above it.
    if (watched == m_over && event->type() == QEvent::WindowActivate && isVisible())
        raise();
    // The window it stood over went (a register window closed): it stands over its owner again,
    // whose modality would block it otherwise.
    if (watched == m_over && event->type() == QEvent::Hide && parentWidget() &&
        parentWidget()->window() != m_over) {
        KeepPlacement();
        QWidget* owner = parentWidget()->window();
        QTimer::singleShot(0, this, [this, owner = QPointer<QWidget>(owner)] {
            if (owner && m_over && !m_over->isVisible())
                StandOver(owner);
        });
    }
    return ToolWindow::eventFilter(watched, event);
}

bool TrafficMonitorWindow::event(QEvent* event) {
    // A dialog or box of the window it stands over blocks it while it is open, and stays above
    // it; once that window has gone, its owner's modality must not block it.
    if (event->type() == QEvent::WindowBlocked && windowHandle() &&
        !windowHandle()->transientParent() && parentWidget() &&
        parentWidget()->window()->windowHandle())
        windowHandle()->setTransientParent(parentWidget()->window()->windowHandle());
    return ToolWindow::event(event);
}

void TrafficMonitorWindow::Place(const QRect& available, const QSize& frame) {
    PlaceOver(m_over ? m_over.data() : parentWidget(), available, frame);
}

void TrafficMonitorWindow::PlaceOver(QWidget* over, const QRect& available, const QSize& frame) {
    m_placedFor = KindOf(over);
    const QRect kept = OpenSettings()->value(kPlacementKey + m_placedFor).toRect();
    if (kept.isValid() && available.contains(kept.center())) {
        setGeometry(kept);
        return;
    }
    // Along the bottom of the screen beside the controls of the window it stands over (their
    // buttons, boxes and fields: the main window's and the register window's stand in a column
    // on the left), so that they stay in reach and visible; the upper part of that window's list
    // (the newest readings, the first devices found) stays in view too.
    const QSize least = minimumSizeHint() + frame;
    QRect area = available;
    if (const QRect controls = over ? ControlsOf(*over->window()) : QRect(); controls.isValid()) {
        const QRect right(QPoint(controls.right() + kControlsGap, available.top()),
                          available.bottomRight());
        const QRect left(available.topLeft(),
                         QPoint(controls.left() - kControlsGap, available.bottom()));
        const QRect beside = right.width() >= left.width() ? right : left;
        if (beside.width() >= least.width())
            area = beside;
    }
    const int height =
        std::min(available.height(),
                 std::max(least.height(), available.height() * kShareOfScreenHeight / 100));
    resize(QSize(area.width(), height) - frame);
    const int rows = m_ui->splitter->height();
    m_ui->splitter->setSizes({rows * 2 / 3, rows - rows * 2 / 3});
    move(area.left(), area.bottom() + 1 - height);
}

void TrafficMonitorWindow::KeepPlacement() {
    if (m_shown && isVisible())
        OpenSettings()->setValue(kPlacementKey + m_placedFor, geometry());
}

QString TrafficMonitorWindow::KindOf(const QWidget* window) {
    return window ? QLatin1String(window->window()->metaObject()->className()) : QString();
}

void TrafficMonitorWindow::showEvent(QShowEvent* event) {
    ToolWindow::showEvent(event);
    m_shown = true;
    Refresh();
    if (m_following)
        Table().scrollToBottom();
    m_refresh.start();
}

void TrafficMonitorWindow::hideEvent(QHideEvent* event) {
    KeepPlacement();
    m_refresh.stop();
    if (m_filterDelay.isActive())
        ApplyFilter();
    ToolWindow::hideEvent(event);
}

void ShowTrafficMonitor(QWidget* parent) {
    static QPointer<TrafficMonitorWindow> monitor;
    if (!monitor) {
        // Owned by the top window (the main window), so that it outlives a register window that
        // opened it.
        QWidget* owner = parent ? parent->window() : nullptr;
        while (owner && owner->parentWidget())
            owner = owner->parentWidget()->window();
        monitor = new TrafficMonitorWindow(ProgramTrafficRing(), ProgramTrafficTap(), owner);
    }
    monitor->ShowOver(parent);
}

} // namespace koravin
