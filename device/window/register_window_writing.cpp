// The register window's write block: "apply changes" and following the device to its new
// settings.
#include "register_window.h"
#include "ui_register_window.h"

#include "app/bus_client.h"
#include "app/message_service.h"
#include "app/serial_error_text.h"
#include "app/texts.h"
#include "bus/device_commands.h"
#include "link/number_text.h"

#include <QButtonGroup>

namespace koravin {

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
    m_bus->Start(std::make_shared<ApplySettings>(
        m_device, m_conversionFactor, SettingsPayload(values), m_timing.responseDelay,
        m_bus->Finishing<const ApplySettings::Result&>(
            [this, values](const ApplySettings::Result& result) {
                if (result.confirmed) {
                    // The window follows the device, also when the port failed to open with the
                    // new settings: the transaction that opens it later uses them, and waits as
                    // long as the device needs at its new baud rate.
                    m_device = result.device;
                    m_conversionFactor = result.conversionFactor;
                    m_timing =
                        TimingForBaudRate(static_cast<std::uint32_t>(m_device.baudRate), m_timing);
                }
                if (result.failure) {
                    ShowMessageBox(SerialErrorText(*result.failure) + QLatin1Char('\n') +
                                       LoadText(10057),
                                   10095, MessageStyle::WarningOk);
                    return;
                }
                if (result.confirmed) {
                    ShowTextBox(10062, MessageStyle::InformationOk);
                    return;
                }
                // The device kept its settings: show again those the window still uses.
                ShowReply(result.reply, 0);
                ShowSettings(SettingsOfDevice(m_device, m_conversionFactor, values));
                ShowResponseError(result.reply.status);
                ShowTextBox(10063, MessageStyle::WarningOk);
            })));
}

} // namespace koravin
