// The register window's menu "Gerät": restarting the device and updating its firmware.
#include "register_window.h"
#include "ui_register_window.h"

#include "device/update/firmware_update.h"

#include "app/message_service.h"
#include "app/serial_error_text.h"
#include "app/texts.h"
#include "link/number_text.h"
#include "link/register_map.h"
#include "link/serial_port.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace koravin {

namespace {
constexpr int kFunctionWriteRegisters = 16;
constexpr auto kRestartAnswerWait = std::chrono::milliseconds(200);
} // namespace

void RegisterWindow::RestartDevice() {
    m_payload = {0x00, 0x01}; // register 257 := 1
    try {
        m_session.BuildRequest(kFunctionWriteRegisters, kRestartRegister, 1, 0, m_payload);
        m_session.Send(m_session.Request(), false, kRestartAnswerWait);
        const int status = EvaluateResponse(m_session.Request(), kRestartRegister, false);
        if (status == 1) {
            ShowTextBox(10086, MessageStyle::InformationOk);
            return;
        }
        ShowResponseError(status);
        ShowTextBox(10087, MessageStyle::WarningOk);
    } catch (const SerialError& failure) {
        m_session.Close(); // the next transaction opens it again
        ShowMessageBox(SerialErrorText(failure) + QLatin1Char('\n') + LoadText(10057), 10095,
                       MessageStyle::WarningOk);
    }
}

void RegisterWindow::RunFirmwareUpdate() {
    // A cyclic reading would go on writing to the device and to the port the tool needs; it goes
    // on when the window stays open with its port.
    const bool wasCyclic = IsCyclicReading();
    if (wasCyclic)
        StopCyclicReading();
    // In update-only mode this window is never shown: its dialogs belong to the main window.
    FirmwareUpdate update(m_session, m_payload, m_request.updateBaudRate,
                          isVisible() ? this : parentWidget());
    const UpdateRun run = update.Run();

    const UpdateReport report = ReportOf(run);
    ShowMessageBox(report.message, 10095, report.style);
    // Where the desktop has no program for the log, the technician learns where it lies.
    if (report.showLog && !Desktop().OpenUrl(QUrl::fromLocalFile(run.logPath)) &&
        QFileInfo::exists(run.logPath))
        ShowMessageBox(
            QString::asprintf(LoadText(10275).toUtf8().constData(),
                              QDir::toNativeSeparators(run.logPath).toUtf8().constData()),
            10095, MessageStyle::InformationOk);
    if (report.closeAfterUpdate)
        m_request.closeAfterUpdate = *report.closeAfterUpdate;

    m_session.Close();
    if (m_request.closeAfterUpdate) {
        EndWindow(-2);
        return;
    }
    if (m_request.updateOnly) {
        EndWindow(1);
        return;
    }
    try {
        m_session.Reopen();
        // The device runs its new firmware: the window shows what it reports now.
        if (run.outcome == UpdateOutcome::Succeeded)
            ShowDeviceInformationAgain();
    } catch (const SerialError& failure) {
        // The window stays open with its port closed; the next command opens it again or says
        // why it cannot. A port that failed at the update command has just been told.
        m_session.Close();
        if (run.outcome != UpdateOutcome::PortFailed)
            ShowMessageBox(SerialErrorText(failure) + QLatin1Char('\n') + LoadText(10057), 10095,
                           MessageStyle::WarningOk);
        return;
    }
    if (wasCyclic)
        StartCyclicReading(ParseNumberText(m_ui->startAddressEdit->text().toStdString()),
                           ParseNumberText(m_ui->countEdit->text().toStdString()));
}

void RegisterWindow::ShowDeviceInformationAgain() {
    // What the old firmware reported is no longer true: a value the device does not give again
    // stays empty.
    for (int row = 0; row < m_ui->deviceInfoList->rowCount(); ++row)
        m_ui->deviceInfoList->item(row, 1)->setText(QString());
    if (const int status = ReadDeviceInformation(false); status != 1)
        ShowResponseError(status);
}

} // namespace koravin
