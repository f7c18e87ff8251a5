/*
 * A dialog in which the technician fills a five-row matrix, one row per baud rate with an address
 * range and parity and stop-bit options, and then scans the chosen port with the ticked
 * combinations. Each box change runs the row logic. That logic ticks or clears the whole row and
 * checks its cells, recording each invalid cell in m_invalidCells, which an overlay raised above
 * every control paints as a red frame. Start checks the rows and the port, asks with a time
 * estimate, resets the device statuses and posts an ExtendedScan through a BusClient. The scan's
 * callbacks arrive on the GUI thread: they add found devices, step the progress bars and show port
 * failures, and the finishing one restores the controls and reports how many devices were found.
 * While m_running is set, Cancel asks the scan to stop instead of closing the dialog.
 */
#include "extended_scan_dialog.h"

#include "bus_client.h"
#include "device_list_model.h"
#include "dialog_units.h"
#include "images.h"
#include "message_service.h"
#include "qt_number_text.h"
#include "serial_error_text.h"
#include "texts.h"
#include "ui_extended_scan_dialog.h"

#include "bus/extended_scan.h"
#include "link/port_map.h"
#include "link/port_provider.h"

#include <QEvent>
#include <QGridLayout>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScopedValueRollback>

#include <algorithm>
#include <utility>

namespace koravin {

namespace {

// The option boxes of a row in the order of RowControls::options, with their mask bits.
constexpr std::array<std::uint8_t, 5> kOptionBits = {RowMask::Even, RowMask::NoParity, RowMask::Odd,
                                                     RowMask::OneStop, RowMask::TwoStop};

// Widths of the grid's columns in dialog units: port, baud rate, from, "bis", to, the three
// parities, the two stop settings, progress.
constexpr int kColumnWidths[] = {60, 47, 25, 15, 24, 21, 22, 21, 22, 21, 252};
// Heights of the grid's rows in dialog units: the column headings, the parity and stop-bit
// headings, the five baud rates, the bottom of the heading frames, the estimate, the buttons.
constexpr int kRowHeights[] = {8, 12, 20, 20, 20, 20, 20, 4, 20, 26};

// A frame runs this many pixels outside the controls of its cell.
constexpr int kFrameMargin = 3;
const QColor kFrameColour(255, 0, 0);

// Zero-padded to at least two digits: 5 gives "05", and 125 stays "125" because the width is only
// a minimum.
QString TwoDigits(long long value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Qt shows a range of 0..0 as busy; an empty bar is what such a row has to show.
void SetProgressRange(QProgressBar& bar, int maximum) {
    bar.setRange(0, maximum > 0 ? maximum : 1);
    bar.setValue(0);
}

} // namespace

// Lies over the whole dialog and paints the red frames last, so that no control and no heading
// panel covers them; clicks go through to the controls below.
class ExtendedScanDialog::FrameOverlay final : public QWidget {
public:
    // The overlay takes no clicks, paints no background and takes no focus, so it only adds the
    // frames on top.
    explicit FrameOverlay(ExtendedScanDialog& dialog) : QWidget(&dialog), m_dialog(dialog) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(kFrameColour);
        const auto frame = [&](const QRect& rect) {
            // Shrinking the rect by one pixel keeps the one-pixel outline inside it; a 10 by 10
            // rect gets its right and bottom edges at 9.
            painter.drawRect(rect.adjusted(0, 0, -1, -1));
        };
        // Each call repaints every flagged cell and the port frame from the dialog's current
        // flags, so CheckCell and Start only have to mark the changed area for an update.
        for (int row = 0; row < kScanRowCount; ++row) {
            for (const Cell cell : {Cell::AddressRange, Cell::Parity, Cell::StopBits}) {
                if (m_dialog.IsFlagged(row, cell))
                    frame(m_dialog.CellFrame(row, cell));
            }
        }
        if (m_dialog.IsPortFramed())
            frame(m_dialog.PortFrame());
    }

private:
    const ExtendedScanDialog& m_dialog;
};

ExtendedScanDialog::ExtendedScanDialog(DeviceListModel& devices, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::ExtendedScanDialog>()), m_devices(devices),
      m_bus(new BusClient(this)) {
    m_ui->setupUi(this);
    setWindowIcon(ApplicationIcon());

    // The rows bind the form's controls; the five option boxes must stand in the order of
    // kOptionBits.
    m_rows = {{
        {m_ui->baudBox0,
         m_ui->fromEdit0,
         m_ui->toEdit0,
         {m_ui->evenBox0, m_ui->noParityBox0, m_ui->oddBox0, m_ui->oneStopBox0, m_ui->twoStopBox0},
         m_ui->progressBar0},
        {m_ui->baudBox1,
         m_ui->fromEdit1,
         m_ui->toEdit1,
         {m_ui->evenBox1, m_ui->noParityBox1, m_ui->oddBox1, m_ui->oneStopBox1, m_ui->twoStopBox1},
         m_ui->progressBar1},
        {m_ui->baudBox2,
         m_ui->fromEdit2,
         m_ui->toEdit2,
         {m_ui->evenBox2, m_ui->noParityBox2, m_ui->oddBox2, m_ui->oneStopBox2, m_ui->twoStopBox2},
         m_ui->progressBar2},
        {m_ui->baudBox3,
         m_ui->fromEdit3,
         m_ui->toEdit3,
         {m_ui->evenBox3, m_ui->noParityBox3, m_ui->oddBox3, m_ui->oneStopBox3, m_ui->twoStopBox3},
         m_ui->progressBar3},
        {m_ui->baudBox4,
         m_ui->fromEdit4,
         m_ui->toEdit4,
         {m_ui->evenBox4, m_ui->noParityBox4, m_ui->oddBox4, m_ui->oneStopBox4, m_ui->twoStopBox4},
         m_ui->progressBar4},
    }};

    // Created after setupUi and then raised, so it lies above every control the form made.
    m_frames = new FrameOverlay(*this);
    m_frames->raise();

    SetTexts();
    ArrangeMatrix();
    // Connected before the first selection, so the range texts SelectAll writes already refresh
    // the estimate, while the box toggles it makes are ignored through m_settingRow.
    ConnectCommands();

    // The port column is widened after the ports are listed, because the combo's sizeHint depends
    // on its entries.
    ListAvailablePorts();
    // The port list is as wide as its longest entry, within its heading's frame.
    m_ui->matrixGrid->setColumnMinimumWidth(
        0, std::max(HorizontalDialogUnits(*this, kColumnWidths[0]),
                    m_ui->comPortCombo->sizeHint().width() + 2 * HorizontalDialogUnits(*this, 6)));
    // With a port available every row starts ticked with the full address range; without one every
    // row starts empty and disabled.
    if (m_ui->comPortCombo->count() > 0)
        SelectAll();
    else
        DeselectAll();
    // Also sets the range of each ticked row's progress bar, as a side effect of EstimateDuration.
    ShowEstimate();

    setFixedSize(DialogUnitsSize(*this, 545, 187).expandedTo(sizeHint()));
}

ExtendedScanDialog::~ExtendedScanDialog() {
    // Only reached with a scan running when the dialog is destroyed from outside its own loop:
    // the bus goes with it and stops the scan.
    CloseFailureBox();
}

// Unlike the connection settings dialog, this one still opens after the warning when no port is
// listed.
int ExtendedScanDialog::exec() {
    if (m_ui->comPortCombo->count() == 0)
        ShowTextBox(10017, MessageStyle::WarningOk);
    return QDialog::exec();
}

void ExtendedScanDialog::SetTexts() {
    setWindowTitle(LoadText(10098));
    m_ui->comPortGroup->setTitle(LoadText(10003));
    m_ui->baudRateGroup->setTitle(LoadText(10004));
    m_ui->slaveIdGroup->setTitle(LoadText(10002));
    m_ui->parityGroup->setTitle(LoadText(10005));
    m_ui->stopBitsGroup->setTitle(LoadText(10006));
    m_ui->progressGroup->setTitle(LoadText(10101));
    m_ui->evenGroup->setTitle(LoadText(10007));
    m_ui->noParityGroup->setTitle(LoadText(10009));
    m_ui->oddGroup->setTitle(LoadText(10010));
    m_ui->selectAllButton->setText(LoadText(10102));
    m_ui->deselectAllButton->setText(LoadText(10103));
    m_ui->startButton->setText(LoadText(10029));
    m_ui->cancelButton->setText(LoadText(10014));

    // The option boxes and edits have no text of their own: name them for assistive technology
    // by their row and column.
    const QString optionNames[] = {LoadText(10007), LoadText(10009), LoadText(10010),
                                   LoadText(10006) + QStringLiteral(" 1"),
                                   LoadText(10006) + QStringLiteral(" 2")};
    for (int row = 0; row < kScanRowCount; ++row) {
        const RowControls& controls = m_rows[static_cast<std::size_t>(row)];
        // Each baud box keeps the text from the form, and that text starts the accessible names of
        // its row.
        const QString baud = controls.baud->text();
        for (std::size_t option = 0; option < controls.options.size(); ++option)
            controls.options[option]->setAccessibleName(baud + QLatin1Char(' ') +
                                                        optionNames[option]);
        controls.from->setAccessibleName(baud + QLatin1Char(' ') + LoadText(10002));
        controls.to->setAccessibleName(baud + QLatin1Char(' ') + LoadText(10002) +
                                       QLatin1Char(' ') + LoadText(10016));
        controls.progress->setAccessibleName(baud + QLatin1Char(' ') + LoadText(10101));
    }
    m_ui->comPortCombo->setAccessibleName(LoadText(10003));
}

void ExtendedScanDialog::ArrangeMatrix() {
    QGridLayout& grid = *m_ui->matrixGrid;
    for (int column = 0; column < static_cast<int>(std::size(kColumnWidths)); ++column)
        grid.setColumnMinimumWidth(column, HorizontalDialogUnits(*this, kColumnWidths[column]));
    for (int row = 0; row < static_cast<int>(std::size(kRowHeights)); ++row)
        grid.setRowMinimumHeight(row, VerticalDialogUnits(*this, kRowHeights[row]));
    // Width beyond the designed one goes to the progress column.
    grid.setColumnStretch(10, 1);

    const auto digitsOnly =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    // Three digits must show in an edit of the designed width.
    const int editWidth = std::max(HorizontalDialogUnits(*this, 20),
                                   fontMetrics().horizontalAdvance(QStringLiteral("2488")));
    for (const RowControls& controls : m_rows) {
        for (QLineEdit* edit : {controls.from, controls.to}) {
            edit->setValidator(digitsOnly);
            edit->setFixedSize(editWidth, VerticalDialogUnits(*this, 14));
            edit->setAlignment(Qt::AlignCenter);
            // Focus entering or leaving each range edit is passed to eventFilter, which checks the
            // range and updates the estimate.
            edit->installEventFilter(this);
        }
        // Each row's bar gets a fixed 242 by 14 dialog units inside the progress column.
        controls.progress->setFixedSize(DialogUnitsSize(*this, 242, 14));
    }
    // The baud boxes share one width, so that their ticks stand in a line.
    int baudWidth = 0;
    for (const RowControls& controls : m_rows)
        baudWidth = std::max(baudWidth, controls.baud->sizeHint().width());
    for (const RowControls& controls : m_rows)
        controls.baud->setFixedWidth(baudWidth);
    m_ui->comPortCombo->setMinimumWidth(HorizontalDialogUnits(*this, 46));
    for (QPushButton* button : {m_ui->selectAllButton, m_ui->deselectAllButton})
        button->setMinimumSize(DialogUnitsSize(*this, 60, 14));
    for (QPushButton* button : {m_ui->startButton, m_ui->cancelButton})
        button->setMinimumSize(DialogUnitsSize(*this, 50, 14));
}

void ExtendedScanDialog::ConnectCommands() {
    // Every change of a box runs the row logic once, whether a click, a key, assistive
    // technology's toggle action or a program made it; the changes the logic makes itself do not.
    for (int row = 0; row < kScanRowCount; ++row) {
        const RowControls& controls = m_rows[static_cast<std::size_t>(row)];
        connect(controls.baud, &QCheckBox::toggled, this, [this, row] {
            if (!m_settingRow)
                OnBaudBoxToggled(row);
        });
        for (std::size_t option = 0; option < controls.options.size(); ++option) {
            // Options 0 to 2 belong to the parity cell and options 3 and 4 to the stop-bit cell,
            // as in kOptionBits.
            const Cell cell = option < 3 ? Cell::Parity : Cell::StopBits;
            connect(controls.options[option], &QCheckBox::toggled, this, [this, row, cell] {
                if (!m_settingRow)
                    OnOptionBoxToggled(row, cell);
            });
        }
        // Typing refreshes the estimate at once; the range check itself waits until the edit loses
        // the focus.
        for (QLineEdit* edit : {controls.from, controls.to})
            connect(edit, &QLineEdit::textChanged, this, &ExtendedScanDialog::ShowEstimate);
    }
    connect(m_ui->selectAllButton, &QPushButton::clicked, this, &ExtendedScanDialog::SelectAll);
    connect(m_ui->deselectAllButton, &QPushButton::clicked, this, &ExtendedScanDialog::DeselectAll);
    connect(m_ui->startButton, &QPushButton::clicked, this, &ExtendedScanDialog::Start);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &ExtendedScanDialog::reject);
    // Connected after the clicked handlers above, so the estimate runs once the selection has
    // changed. The toggles made by SelectAll and DeselectAll are muted and cannot refresh it
    // themselves.
    for (QPushButton* button : {m_ui->selectAllButton, m_ui->deselectAllButton})
        connect(button, &QPushButton::clicked, this, &ExtendedScanDialog::ShowEstimate);
}

bool ExtendedScanDialog::eventFilter(QObject* watched, QEvent* event) {
    // Focus in or out of any range edit refreshes the estimate; only focus out in a ticked row
    // also checks the range.
    const bool focusOut = event->type() == QEvent::FocusOut;
    if (focusOut || event->type() == QEvent::FocusIn) {
        for (int row = 0; row < kScanRowCount; ++row) {
            const RowControls& controls = m_rows[static_cast<std::size_t>(row)];
            if (watched != controls.from && watched != controls.to)
                continue;
            // The range is checked when an edit loses the focus, not while it is typed.
            if (focusOut && IsRowTicked(row))
                CheckCell(row, Cell::AddressRange);
            ShowEstimate();
        }
    }
    // The event always goes on to the base class, so the edit still receives its focus change.
    return QDialog::eventFilter(watched, event);
}

void ExtendedScanDialog::ListAvailablePorts() {
    m_ui->comPortCombo->clear();
    for (const PortInfo& port : ListOpenablePorts())
        m_ui->comPortCombo->addItem(
            QStringLiteral("COM%1 (%2)")
                .arg(QString::number(port.number), QString::fromStdString(port.device)));
    // No port is preselected even when ports are listed; Start then frames the combo and asks for
    // one.
    m_ui->comPortCombo->setCurrentIndex(-1);
}

void ExtendedScanDialog::SetRowSelected(int row, bool on) {
    // m_settingRow stays true until this scope ends and then returns to its previous value, so the
    // toggles made here do not run the row logic again.
    const QScopedValueRollback setting(m_settingRow, true);
    RowControls& controls = m_rows[static_cast<std::size_t>(row)];
    controls.baud->setChecked(on);
    for (QCheckBox* option : controls.options) {
        option->setChecked(on);
        // Options are enabled only while their row is ticked.
        option->setEnabled(on);
    }
}

// -1 empties and disables an edit, and any other value is written and enables it. Each setText
// also runs ShowEstimate through textChanged.
void ExtendedScanDialog::SetRowRange(int row, int from, int to) {
    RowControls& controls = m_rows[static_cast<std::size_t>(row)];
    for (const auto& [edit, value] : {std::pair{controls.from, from}, std::pair{controls.to, to}}) {
        if (value == -1) {
            edit->clear();
            edit->setEnabled(false);
        } else {
            edit->setEnabled(true);
            edit->setText(QString::number(value));
        }
    }
}

std::uint8_t ExtendedScanDialog::RowMaskOf(int row) const {
    const RowControls& controls = m_rows[static_cast<std::size_t>(row)];
    // For example, a ticked baud box with Even and OneStop ticked gives BaudRate | Even | OneStop.
    std::uint8_t mask = controls.baud->isChecked() ? RowMask::BaudRate : 0;
    for (std::size_t option = 0; option < controls.options.size(); ++option) {
        if (controls.options[option]->isChecked())
            mask |= kOptionBits[option];
    }
    return mask;
}

bool ExtendedScanDialog::IsRowTicked(int row) const {
    return m_rows[static_cast<std::size_t>(row)].baud->isChecked();
}

// All flags and the port frame are dropped, and the whole overlay is repainted, because every row
// changed.
void ExtendedScanDialog::SelectAll() {
    for (int row = 0; row < kScanRowCount; ++row) {
        SetRowSelected(row, true);
        SetRowRange(row, kLowestScanAddress, kHighestScanAddress);
        ClearFlags(row);
    }
    m_portFramed = false;
    m_frames->update();
}

void ExtendedScanDialog::DeselectAll() {
    for (int row = 0; row < kScanRowCount; ++row) {
        SetRowSelected(row, false);
        SetRowRange(row, -1, -1);
        ClearFlags(row);
    }
    m_portFramed = false;
    m_frames->update();
}

// Ticking a row selects all its options with the full range, so none of its cells can be invalid.
// Unticking empties the row and clears its frames.
void ExtendedScanDialog::OnBaudBoxToggled(int row) {
    if (IsRowTicked(row)) {
        SetRowSelected(row, true);
        SetRowRange(row, kLowestScanAddress, kHighestScanAddress);
    } else {
        SetRowSelected(row, false);
        SetRowRange(row, -1, -1);
        ClearFlags(row);
        m_frames->update();
    }
    ShowEstimate();
}

void ExtendedScanDialog::OnOptionBoxToggled(int row, Cell cell) {
    if (IsRowTicked(row))
        CheckCell(row, cell);
    ShowEstimate();
}

void ExtendedScanDialog::CheckTickedRows() {
    for (int row = 0; row < kScanRowCount; ++row) {
        if (!IsRowTicked(row))
            continue;
        for (const Cell cell : {Cell::AddressRange, Cell::Parity, Cell::StopBits})
            CheckCell(row, cell);
    }
    ShowEstimate();
}

// Clearing flags repaints nothing; callers update the overlay themselves.
void ExtendedScanDialog::ClearFlags(int row) {
    m_invalidCells[static_cast<std::size_t>(row)].fill(false);
}

// For the address cell the flag is set exactly when IsValidAddressRange refuses the two parsed
// texts. For an option cell, no ticked box sets the flag and one ticked box clears it. For
// example, unticking all three parities frames the cell, and ticking one again removes the frame.
void ExtendedScanDialog::CheckCell(int row, Cell cell) {
    const RowControls& controls = m_rows[static_cast<std::size_t>(row)];
    bool& flag = m_invalidCells[static_cast<std::size_t>(row)][static_cast<std::size_t>(cell)];
    const auto countTicked = [&](std::size_t first, std::size_t last) {
        int ticked = 0;
        for (std::size_t option = first; option <= last; ++option)
            ticked += controls.options[option]->isChecked();
        return ticked;
    };
    switch (cell) {
    case Cell::AddressRange:
        flag = !IsValidAddressRange(ParseNumberText(controls.from->text()),
                                    ParseNumberText(controls.to->text()));
        break;
    case Cell::Parity:
    case Cell::StopBits: {
        const int ticked = cell == Cell::Parity ? countTicked(0, 2) : countTicked(3, 4);
        // Two or more ticked boxes leave the cell as it was.
        if (ticked <= 1)
            flag = ticked == 0;
        break;
    }
    }
    // Only the cell's own frame area is repainted.
    m_frames->update(CellFrame(row, cell));
}

bool ExtendedScanDialog::IsFlagged(int row, Cell cell) const {
    return m_invalidCells[static_cast<std::size_t>(row)][static_cast<std::size_t>(cell)];
}

// The frame is the union of the cell's first and last control, grown by kFrameMargin on each side;
// edits spanning x 100 to 180 give a frame from 97 to 183.
QRect ExtendedScanDialog::CellFrame(int row, Cell cell) const {
    const RowControls& controls = m_rows[static_cast<std::size_t>(row)];
    QRect area;
    switch (cell) {
    case Cell::AddressRange:
        area = controls.from->geometry() | controls.to->geometry();
        break;
    case Cell::Parity:
        area = controls.options[0]->geometry() | controls.options[2]->geometry();
        break;
    case Cell::StopBits:
        area = controls.options[3]->geometry() | controls.options[4]->geometry();
        break;
    }
    return area.adjusted(-kFrameMargin, -kFrameMargin, kFrameMargin, kFrameMargin);
}

QRect ExtendedScanDialog::PortFrame() const {
    return m_ui->comPortCombo->geometry().adjusted(-kFrameMargin, -kFrameMargin, kFrameMargin,
                                                   kFrameMargin);
}

void ExtendedScanDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The overlay follows the dialog's size, so it always covers every control.
    m_frames->setGeometry(rect());
}

// Adds try time × passes × addresses for each ticked row whose edits are both filled. The same
// product passes × addresses becomes the row's bar maximum, and the bar is enabled; a range of 1
// to 10 with 4 passes gives 40 steps.
std::chrono::seconds ExtendedScanDialog::EstimateDuration() {
    std::chrono::milliseconds total{0};
    for (int row = 0; row < kScanRowCount; ++row) {
        const RowControls& controls = m_rows[static_cast<std::size_t>(row)];
        if (!IsRowTicked(row) || controls.from->text().isEmpty() || controls.to->text().isEmpty())
            continue;
        const int first = ParseNumberText(controls.from->text());
        const int last = ParseNumberText(controls.to->text());
        // A range the scan refuses counts no addresses, so the estimate never goes negative.
        const int addresses = IsValidAddressRange(first, last) ? last - first + 1 : 0;
        const int passes = EstimatedPasses(RowMaskOf(row));
        total += EstimatedTryTime(row) * passes * addresses;
        SetProgressRange(*controls.progress, passes * addresses);
        controls.progress->setEnabled(true);
    }
    // Truncated to whole seconds.
    return std::chrono::duration_cast<std::chrono::seconds>(total);
}

void ExtendedScanDialog::ShowEstimate() {
    // The bars show the scan's progress while it runs; the matrix cannot change meanwhile.
    if (m_running)
        return;
    // For example, 125 seconds shows as minutes "02" and seconds "05" in place of %M and %S.
    const auto seconds = EstimateDuration().count();
    m_ui->estimateLabel->setText(LoadText(10104)
                                     .replace(QStringLiteral("%M"), TwoDigits(seconds / 60))
                                     .replace(QStringLiteral("%S"), TwoDigits(seconds % 60)));
}

void ExtendedScanDialog::Start() {
    // Enter or Alt+S in a range edit starts the scan while the edit still has the focus: its
    // range is checked here, not only when an edit loses the focus.
    CheckTickedRows();
    // An empty text means no port is chosen, the index -1 that ListAvailablePorts leaves.
    if (m_ui->comPortCombo->currentText().isEmpty()) {
        m_portFramed = true;
        m_frames->update(PortFrame());
        ShowTextBox(10107, MessageStyle::WarningOk);
        return;
    }
    m_portFramed = false;
    m_frames->update(PortFrame());

    bool anyFlagged = false;
    bool anyRow = false;
    for (int row = 0; row < kScanRowCount; ++row) {
        anyRow = anyRow || IsRowTicked(row);
        for (const Cell cell : {Cell::AddressRange, Cell::Parity, Cell::StopBits})
            anyFlagged = anyFlagged || IsFlagged(row, cell);
    }
    // A scan needs at least one ticked row and no flagged cell.
    if (anyFlagged || !anyRow) {
        ShowTextBox(10105, MessageStyle::InformationOk);
        return;
    }

    const auto seconds = EstimateDuration().count();
    // mm:ss, for example 02:05 for 125 seconds, put in place of %s in the question.
    const QString estimate = TwoDigits(seconds / 60) + QLatin1Char(':') + TwoDigits(seconds % 60);
    if (m_running)
        return;
    QString question = LoadText(10099).replace(QStringLiteral("%s"), estimate);
    // A gateway's line is fixed: every pass reaches the same devices at the same settings.
    const ScanMatrix matrix = ReadMatrix();
    // When the COM number maps to a named target that cannot set the line, the question gains a
    // note naming it; the note's text depends on whether the target is Modbus TCP.
    if (const auto target = TargetOfCom(matrix.portNumber);
        target && std::holds_alternative<PortName>(*target) &&
        !std::get<PortName>(*target).CanSetLine())
        question +=
            QStringLiteral("\n\n") +
            LoadText(std::get<PortName>(*target).kind == PortKind::ModbusTcp ? 10454 : 10453)
                .arg(QString::fromStdString(ToString(std::get<PortName>(*target))));
    // Any answer but OK leaves the dialog as it was, with nothing started.
    if (ShowMessageBox(question, 10095, MessageStyle::InformationOkCancel) != MessageResult::Ok)
        return;

    // Statuses are reset first, so after the scan only this scan's devices show as Found.
    m_devices.ResetStatuses();
    m_running = true;
    EnableScanControls(false);
    StartScan(ReadMatrix());
}

// Each row becomes its mask with the parsed from and to texts, ticked or not; the mask tells the
// scan which rows to use.
ScanMatrix ExtendedScanDialog::ReadMatrix() const {
    ScanMatrix matrix;
    // "COM<n> (<device>)": the number follows the first three characters.
    matrix.portNumber = ParseNumberText(m_ui->comPortCombo->currentText().mid(3));
    for (int row = 0; row < kScanRowCount; ++row) {
        const RowControls& controls = m_rows[static_cast<std::size_t>(row)];
        matrix.rows[static_cast<std::size_t>(row)] = {RowMaskOf(row),
                                                      ParseNumberText(controls.from->text()),
                                                      ParseNumberText(controls.to->text())};
    }
    return matrix;
}

// A row's cells are enabled only when on is set and the row is ticked; this one method both locks
// the matrix for a scan and restores it afterwards.
void ExtendedScanDialog::EnableScanControls(bool on) {
    for (QWidget* control : std::initializer_list<QWidget*>{
             m_ui->comPortCombo, m_ui->selectAllButton, m_ui->deselectAllButton, m_ui->startButton})
        control->setEnabled(on);
    for (int row = 0; row < kScanRowCount; ++row) {
        const RowControls& controls = m_rows[static_cast<std::size_t>(row)];
        controls.baud->setEnabled(on);
        const bool cells = on && IsRowTicked(row);
        controls.from->setEnabled(cells);
        controls.to->setEnabled(cells);
        for (QCheckBox* option : controls.options)
            option->setEnabled(cells);
    }
}

void ExtendedScanDialog::ResetProgressBars() {
    for (const RowControls& controls : m_rows) {
        // A 1..1 range avoids the 0..0 busy display, and disabling marks the bar unused until the
        // next estimate.
        controls.progress->setRange(1, 1);
        controls.progress->setValue(1);
        controls.progress->setEnabled(false);
    }
}

void ExtendedScanDialog::StartScan(const ScanMatrix& matrix) {
    std::vector<DeviceEntry> listed;
    // The count is kept so that OnScanFinished can take the rows added since then as the number
    // found.
    m_rowsAtStart = m_devices.rowCount();
    listed.reserve(static_cast<std::size_t>(m_rowsAtStart));
    for (int row = 0; row < m_rowsAtStart; ++row)
        listed.push_back(m_devices.Row(row).device);

    // The callbacks run on the GUI thread and are dropped once the bus client is gone. The
    // finishing one ends the client's busy state before OnScanFinished runs. m_scan is kept so
    // that reject can ask the scan to stop.
    m_scan = std::make_shared<ExtendedScan>(
        matrix, std::move(listed),
        ExtendedScan::Callbacks{
            m_bus->OnGui<const DeviceEntry&>(
                [this](const DeviceEntry& device) { AddFoundDevice(device); }),
            m_bus->OnGui<int>([this](int row) { StepProgress(row); }),
            m_bus->OnGui<const SerialError&, std::shared_ptr<PendingAnswer<bool>>>(
                [this](const SerialError& failure, std::shared_ptr<PendingAnswer<bool>> answer) {
                    ShowPortFailure(failure, answer);
                }),
            m_bus->Finishing<int>([this](int) { OnScanFinished(); })});
    m_bus->Start(m_scan);
}

void ExtendedScanDialog::AddFoundDevice(const DeviceEntry& device) {
    m_devices.InsertAtTop({device, DeviceStatus::Found});
}

void ExtendedScanDialog::StepProgress(int row) {
    QProgressBar& bar = *m_rows[static_cast<std::size_t>(row)].progress;
    // Clamped at the maximum, so more tries than estimated leave the bar full instead of
    // overrunning it.
    bar.setValue(std::min(bar.value() + 1, bar.maximum()));
}

void ExtendedScanDialog::ShowPortFailure(const SerialError& failure,
                                         const std::shared_ptr<PendingAnswer<bool>>& answer) {
    // A failure told just before a stop was asked for is not shown: the stop ends the series.
    if (!m_scan || m_scan->StopRequested()) {
        // Each path gives the answer true, here at once and otherwise when the box is closed.
        answer->Give(true);
        return;
    }
    // The box leaves the dialog usable, so that "Abbrechen" can stop the scan meanwhile.
    QString text = SerialErrorText(failure);
    if (failure.Failure().problem == PortProblem::SettingRefused)
        text += LoadText(10452);
    // The closer is kept so that OnScanFinished, reject and the destructor can take the box down.
    m_closeFailureBox = ShowMessageBoxWithoutWaiting(this, text, 10095, MessageStyle::WarningOk,
                                                     [answer](int) { answer->Give(true); });
}

void ExtendedScanDialog::CloseFailureBox() {
    // Taken out first: closing the box answers it, and the answer must not meet the closer.
    if (MessageCloser close = std::exchange(m_closeFailureBox, {}))
        close();
}

void ExtendedScanDialog::OnScanFinished() {
    // The scan is released and any failure box is closed before the controls come back.
    m_scan.reset();
    CloseFailureBox();

    EnableScanControls(true);
    ResetProgressBars();
    // For example, 7 rows before the scan and 10 after give 3 found.
    const int found = m_devices.rowCount() - m_rowsAtStart;
    m_running = false;
    if (found == 0)
        ShowTextBox(10100, MessageStyle::WarningOk);
    else
        ShowMessageBox(LoadText(10106).replace(QStringLiteral("%i"), QString::number(found)), 10095,
                       MessageStyle::InformationOk);
}

void ExtendedScanDialog::reject() {
    // While a scan runs, Cancel or Esc only asks it to stop and closes a failure box; the dialog
    // closes on a Cancel after the scan has finished.
    if (m_running) {
        if (m_scan)
            m_scan->RequestStop();
        CloseFailureBox();
        return;
    }
    QDialog::reject();
}

} // namespace koravin
