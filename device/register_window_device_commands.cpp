// The register window's menu "Gerät": restarting the device and updating its firmware.
#include "register_window.h"

#include "firmware_update.h"

#include "app/message_service.h"
#include "app/serial_error_text.h"
#include "app/texts.h"
#include "link/register_map.h"
#include "link/serial_port.h"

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
    // A cyclic reading would go on writing to the device and to the port the tool needs.
    if (IsCyclicReading())
        StopCyclicReading();
    // In update-only mode this window is never shown: its dialogs belong to the main window.
    FirmwareUpdate update(m_session, m_payload, m_request.updateBaudRate,
                          isVisible() ? this : parentWidget());
    const UpdateRun run = update.Run();

    const UpdateReport report = ReportOf(run);
    ShowMessageBox(report.message, 10095, report.style);
    if (report.showLog)
        Desktop().OpenUrl(QUrl::fromLocalFile(run.logPath));
    if (report.closeAfterUpdate)
        m_request.closeAfterUpdate = *report.closeAfterUpdate;

    m_session.Close();
    if (m_request.closeAfterUpdate) {
        EndWindow(-2);
    } else if (m_request.updateOnly) {
        EndWindow(1);
    } else {
        try {
            m_session.Reopen();
        } catch (const SerialError& failure) {
            // The window stays open with its port closed; the next command opens it again or
            // says why it cannot. A port that failed at the update command has just been told.
            m_session.Close();
            if (run.outcome != UpdateOutcome::PortFailed)
                ShowMessageBox(SerialErrorText(failure) + QLatin1Char('\n') + LoadText(10057),
                               10095, MessageStyle::WarningOk);
        }
    }
}

} // namespace koravin
