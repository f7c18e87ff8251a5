// The register window's write block: "apply changes" and following the device to its new
// settings.
#include "register_window.h"
#include "ui_register_window.h"

#include "app/message_service.h"
#include "app/serial_error_text.h"
#include "app/texts.h"
#include "link/number_text.h"
#include "link/serial_port.h"

#include <QButtonGroup>

namespace koravin {

namespace {
constexpr int kFunctionWriteRegisters = 16;
} // namespace

SettingsValues RegisterWindow::SettingsOfControls() {
    m_stopBitRadio = m_stopBitsGroup->checkedId(); // -1 when neither is checked
    SettingsValues values;
    values.slaveAddress = ParseNumberText(m_ui->slaveAddressEdit->text().toStdString());
    values.baudIndex = m_ui->baudRateCombo->currentIndex();
    values.parityIndex = m_ui->parityCombo->currentIndex();
    values.stopBitsRadio = m_stopBitRadio;
    values.conversionFactor = ParseNumberText(m_ui->factorEdit->text().toStdString());
    return values;
}

void RegisterWindow::ShowSettings(const SettingsValues& values) {
    m_ui->slaveAddressEdit->setText(QString::number(values.slaveAddress));
    m_ui->baudRateCombo->setCurrentIndex(values.baudIndex);
    m_ui->parityCombo->setCurrentIndex(values.parityIndex);
    SetStopBitsRadio(values.stopBitsRadio);
    m_ui->factorEdit->setText(QString::number(values.conversionFactor));
}

void RegisterWindow::OnApplyChanges() {
    const SettingsValues values = SettingsOfControls();
    // The one value checked here, as the connection settings check it; the others go out as
    // they are and the device decides.
    if (!IsSlaveAddress(values.slaveAddress)) {
        ShowTextBox(10018, MessageStyle::WarningOk);
        return;
    }
    m_payload = SettingsPayload(values);
    try {
        m_session.BuildRequest(kFunctionWriteRegisters, 0, 5, 0, m_payload);
        m_session.Send(m_session.Request(), false, m_session.Timing().responseDelay);
        const int status = EvaluateResponse(m_session.Request(), 0, false);
        if (status == 1) {
            m_session.Close();
            int factor = m_session.ConversionFactor();
            ApplyConfirmedPayload(m_payload, m_session.Device(), factor);
            m_session.SetConversionFactor(factor);
            // The timing follows the new baud rate also when the port fails to reopen, so
            // that the transaction that reopens it later waits as long as the device needs.
            m_session.ChooseTiming();
            m_session.Reopen();
            ShowTextBox(10062, MessageStyle::InformationOk);
            return;
        }
        // The device kept its settings: show again those the window still uses.
        ShowSettings(SettingsOfDevice(m_session.Device(), m_session.ConversionFactor(), values));
        ShowResponseError(status);
        ShowTextBox(10063, MessageStyle::WarningOk);
    } catch (const SerialError& failure) {
        // The port is let go, also one that failed to reopen with the new settings; the next
        // transaction opens it again with the settings the window holds then.
        m_session.Close();
        ShowMessageBox(SerialErrorText(failure) + QLatin1Char('\n') + LoadText(10057), 10095,
                       MessageStyle::WarningOk);
    }
}

} // namespace koravin
