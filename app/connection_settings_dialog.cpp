/*
 * Asks for the serial connection and hands back a ConnectionSettings. ListAvailablePorts fills the
 * port list and ApplyDefaults fills the other fields. ReadControls and WriteControls move values
 * between the widgets and m_settings in either direction. On OK the dialog requires a port and a
 * baud rate and an address range inside 1..248, then stores the chosen COM number for the next
 * run. Update mode hides the last address and shows the update baud rate, and exec refuses to open
 * at all when no port is listed.
 */
#include "connection_settings_dialog.h"

#include "dialog_units.h"
#include "images.h"
#include "message_service.h"
#include "qt_number_text.h"
#include "settings.h"
#include "texts.h"
#include "ui_connection_settings_dialog.h"

#include "link/port_provider.h"

#include <QButtonGroup>
#include <QRegularExpressionValidator>

namespace koravin {

namespace {

// The accepted slave address range, both ends included: accept rejects anything outside it, and
// ApplyDefaults writes exactly these two ends.
constexpr int kLowestAddress = 1;
constexpr int kHighestAddress = 248;

// The COM number of the port last chosen with OK, kept between runs.
const QString kLastPortKey = QStringLiteral("connection/lastPort");

// Built once on the first call and shared by every later call. ApplyDefaults selects by index into
// this order, so index 1 is 9600.
const QStringList& BaudRates() {
    static const QStringList rates = {QStringLiteral("4800"), QStringLiteral("9600"),
                                      QStringLiteral("19200"), QStringLiteral("57600"),
                                      QStringLiteral("115200")};
    return rates;
}

// ApplyDefaults selects index 4 here, the last entry, 460800.
const QStringList& UpdateBaudRates() {
    static const QStringList rates = {QStringLiteral("19200"), QStringLiteral("57600"),
                                      QStringLiteral("115200"), QStringLiteral("230400"),
                                      QStringLiteral("460800")};
    return rates;
}

} // namespace

// Drops the leading "COM", so "COM7 (dev)" hands "7 (dev)" to ParseNumberText. A text shorter than
// three characters leaves an empty string.
int ConnectionSettings::PortNumber() const {
    return ParseNumberText(comPort.mid(3));
}
// Each of these reads its field by ParseNumberText; what an empty or non-numeric text yields is
// that function's rule.
int ConnectionSettings::BaudRate() const {
    return ParseNumberText(baudRate);
}
int ConnectionSettings::FirstAddress() const {
    return ParseNumberText(slaveFrom);
}
int ConnectionSettings::LastAddress() const {
    return ParseNumberText(slaveTo);
}
int ConnectionSettings::UpdateBaudRate() const {
    return ParseNumberText(updateBaudRate);
}

ConnectionSettingsDialog::ConnectionSettingsDialog(Mode mode, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::ConnectionSettingsDialog>()),
      m_parityGroup(new QButtonGroup(this)), m_stopBitsGroup(new QButtonGroup(this)), m_mode(mode) {
    m_ui->setupUi(this);

    // The button ids are the codes the serial port takes; mark and one and a half stay hidden.
    m_parityGroup->addButton(m_ui->parityEvenRadio, ParityCode::Even);
    m_parityGroup->addButton(m_ui->parityMarkRadio, ParityCode::Mark);
    m_parityGroup->addButton(m_ui->parityNoneRadio, ParityCode::None);
    m_parityGroup->addButton(m_ui->parityOddRadio, ParityCode::Odd);
    m_stopBitsGroup->addButton(m_ui->stopBitsOneRadio, StopBitsCode::One);
    m_stopBitsGroup->addButton(m_ui->stopBitsOneAndHalfRadio, StopBitsCode::OneAndHalf);
    m_stopBitsGroup->addButton(m_ui->stopBitsTwoRadio, StopBitsCode::Two);

    // One validator, owned by the dialog, serves both edits and admits only digits. A sign or
    // letters never reach the range check in accept, but an empty edit still can.
    const auto digitsOnly =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    for (QLineEdit* edit : {m_ui->slaveFromEdit, m_ui->slaveToEdit}) {
        edit->setValidator(digitsOnly);
        edit->setFixedWidth(HorizontalDialogUnits(*this, 20));
    }
    // Spacing and widths are given in dialog units, so they grow with the dialog font.
    for (QLayout* row : {m_ui->addressRow, m_ui->parityRow, m_ui->stopBitsRow})
        row->setSpacing(HorizontalDialogUnits(*this, 8));
    for (QLabel* label : {m_ui->comPortLabel, m_ui->baudRateLabel, m_ui->slaveAddressLabel,
                          m_ui->parityLabel, m_ui->stopBitsLabel})
        label->setMinimumWidth(HorizontalDialogUnits(*this, 45));
    for (QComboBox* combo : {m_ui->comPortCombo, m_ui->baudRateCombo, m_ui->updateBaudRateCombo})
        combo->setMinimumWidth(HorizontalDialogUnits(*this, 60));
    for (QPushButton* button : {m_ui->okButton, m_ui->defaultsButton, m_ui->cancelButton})
        button->setMinimumSize(DialogUnitsSize(*this, 50, 14));

    // SetTexts runs before the Update branch, because that branch overwrites the baud-rate label
    // that SetTexts has just set.
    SetTexts();
    // In Update mode only the first address edit is left, because there is one device; the update
    // baud rate row is shown.
    if (m_mode == Mode::Update) {
        m_ui->slaveToLabel->hide();
        m_ui->slaveToEdit->hide();
        m_ui->updateBaudRateLabel->show();
        m_ui->updateBaudRateCombo->show();
        m_ui->baudRateLabel->setText(LoadText(10096));
        m_ui->updateBaudRateLabel->setText(LoadText(10097));
    }
    setWindowIcon(ApplicationIcon());

    connect(m_ui->okButton, &QPushButton::clicked, this, &ConnectionSettingsDialog::accept);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &ConnectionSettingsDialog::reject);
    connect(m_ui->defaultsButton, &QPushButton::clicked, this,
            &ConnectionSettingsDialog::ApplyDefaults);

    // Ports are listed before the defaults are applied, because ApplyDefaults preselects among the
    // listed entries. Without a port no defaults are applied, and exec turns the dialog away.
    ListAvailablePorts();
    if (HasPorts())
        ApplyDefaults();

    // At least 211 by 153 dialog units, then fixed at whatever size that gives, so the dialog
    // cannot be resized.
    resize(DialogUnitsSize(*this, 211, 153).expandedTo(sizeHint()));
    setFixedSize(size());
}

ConnectionSettingsDialog::~ConnectionSettingsDialog() = default;

// Without a port the warning is shown and result() is set to Rejected, so a caller reading
// result() later sees the same value that is returned. The modal loop never starts.
int ConnectionSettingsDialog::exec() {
    if (!HasPorts()) {
        ShowTextBox(10017, MessageStyle::WarningOk);
        setResult(Rejected);
        return Rejected;
    }
    return QDialog::exec();
}

bool ConnectionSettingsDialog::HasPorts() const {
    return m_ui->comPortCombo->count() > 0;
}

void ConnectionSettingsDialog::SetTexts() {
    setWindowTitle(LoadText(10082));
    m_ui->comPortLabel->setText(LoadText(10003));
    m_ui->baudRateLabel->setText(LoadText(10004));
    m_ui->slaveAddressLabel->setText(LoadText(10015));
    m_ui->slaveToLabel->setText(LoadText(10016));
    m_ui->parityLabel->setText(LoadText(10005));
    m_ui->stopBitsLabel->setText(LoadText(10006));
    m_ui->okButton->setText(LoadText(10012));
    m_ui->cancelButton->setText(LoadText(10014));
    m_ui->defaultsButton->setText(LoadText(10013));

    // Each label names its field for assistive technology; a radio button's own text ("even",
    // "1") says what it is only together with its label.
    m_ui->comPortLabel->setBuddy(m_ui->comPortCombo);
    m_ui->baudRateLabel->setBuddy(m_ui->baudRateCombo);
    m_ui->updateBaudRateLabel->setBuddy(m_ui->updateBaudRateCombo);
    m_ui->slaveAddressLabel->setBuddy(m_ui->slaveFromEdit);
    m_ui->slaveToLabel->setBuddy(m_ui->slaveToEdit);
    // The last-address edit is named by both the address label's text and its own label's text,
    // since on its own it holds only the upper end of the range.
    m_ui->slaveToEdit->setAccessibleName(LoadText(10015) + QLatin1Char(' ') + LoadText(10016));
    // The radio texts are read as they stand when SetTexts runs, so each accessible name joins the
    // group label to the button's own text.
    for (QAbstractButton* radio : m_parityGroup->buttons())
        radio->setAccessibleName(LoadText(10005) + QLatin1Char(' ') + radio->text());
    for (QAbstractButton* radio : m_stopBitsGroup->buttons())
        radio->setAccessibleName(LoadText(10006) + QLatin1Char(' ') + radio->text());
}

// Each entry has the form "COM<number> (<device>)". PortNumber and PreselectedPort rely on this
// form when they read the number after the first three characters.
void ConnectionSettingsDialog::ListAvailablePorts() {
    m_ui->comPortCombo->clear();
    for (const PortInfo& port : ListOpenablePorts())
        m_ui->comPortCombo->addItem(
            QStringLiteral("COM%1 (%2)")
                .arg(QString::number(port.number), QString::fromStdString(port.device)));
}

// The combos are set first and ReadControls then copies their texts into m_settings. The radios
// and addresses are then overwritten with the defaults, and WriteControls puts only those back on
// screen.
void ConnectionSettingsDialog::ApplyDefaults() {
    m_ui->baudRateCombo->clear();
    m_ui->baudRateCombo->addItems(BaudRates());
    m_ui->baudRateCombo->setCurrentIndex(1);
    // PreselectedPort may return -1, which leaves no port chosen; comPort then reads empty, and
    // accept warns about it.
    m_ui->comPortCombo->setCurrentIndex(PreselectedPort());

    ReadControls();
    m_settings.parity = ParityCode::Even;
    m_settings.stopBits = StopBitsCode::One;
    m_settings.slaveFrom = QString::number(kLowestAddress);
    m_settings.slaveTo = QString::number(kHighestAddress);
    WriteControls();

    // Rebuilt after ReadControls, so m_settings picks up this rate only at the next ReadControls,
    // which accept runs first.
    m_ui->updateBaudRateCombo->clear();
    m_ui->updateBaudRateCombo->addItems(UpdateBaudRates());
    m_ui->updateBaudRateCombo->setCurrentIndex(4);
}

void ConnectionSettingsDialog::accept() {
    // Reading first makes Settings() after Accepted return exactly what was on screen when OK was
    // pressed.
    ReadControls();
    if (m_settings.comPort.isEmpty() || m_settings.baudRate.isEmpty()) {
        ShowTextBox(10019, MessageStyle::WarningOk);
        return;
    }
    // In Update mode the hidden last address still takes part, normally holding 248.
    const int first = m_settings.FirstAddress();
    const int last = m_settings.LastAddress();
    const auto inRange = [](int address) {
        return address >= kLowestAddress && address <= kHighestAddress;
    };
    // For example, 10 to 5 fails because first > last, 0 to 20 fails the range test, and 248 to
    // 248 passes.
    if (!inRange(first) || !inRange(last) || first > last) {
        ShowTextBox(10018, MessageStyle::WarningOk);
        return;
    }
    // Stored only on a valid OK, so Cancel or a refused entry leaves the remembered port
    // unchanged.
    OpenSettings()->setValue(kLastPortKey, m_settings.PortNumber());
    QDialog::accept();
}

// A single listed port is always chosen, whatever was stored. Otherwise the stored COM number is
// matched against each entry. When nothing is stored, or the stored port is not listed now, the
// result is -1.
int ConnectionSettingsDialog::PreselectedPort() const {
    const QComboBox& ports = *m_ui->comPortCombo;
    if (ports.count() == 1)
        return 0;
    const QVariant last = OpenSettings()->value(kLastPortKey);
    if (!last.isValid())
        return -1;
    for (int index = 0; index < ports.count(); ++index) {
        // For example, a stored 4 with entries "COM3 (…)" and "COM4 (…)" returns index 1.
        if (ParseNumberText(ports.itemText(index).mid(3)) == last.toInt())
            return index;
    }
    return -1;
}

// checkedId gives -1 when no button of the group is checked, and that -1 is what parity or
// stopBits then holds.
void ConnectionSettingsDialog::ReadControls() {
    m_settings.comPort = m_ui->comPortCombo->currentText();
    m_settings.baudRate = m_ui->baudRateCombo->currentText();
    m_settings.updateBaudRate = m_ui->updateBaudRateCombo->currentText();
    m_settings.slaveFrom = m_ui->slaveFromEdit->text();
    m_settings.slaveTo = m_ui->slaveToEdit->text();
    m_settings.parity = m_parityGroup->checkedId();
    m_settings.stopBits = m_stopBitsGroup->checkedId();
}

// button() returns null for an id outside the group, such as -1; the radios then stay as they are
// instead of being unchecked.
void ConnectionSettingsDialog::WriteControls() {
    m_ui->slaveFromEdit->setText(m_settings.slaveFrom);
    m_ui->slaveToEdit->setText(m_settings.slaveTo);
    if (QAbstractButton* parity = m_parityGroup->button(m_settings.parity))
        parity->setChecked(true);
    if (QAbstractButton* stopBits = m_stopBitsGroup->button(m_settings.stopBits))
        stopBits->setChecked(true);
}

} // namespace koravin
