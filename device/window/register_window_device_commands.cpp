// The register window's menu "Gerät": restarting the device and updating its firmware.
#include "register_window.h"
#include "ui_register_window.h"

#include "device/update/firmware_update.h"

#include "app/bus_client.h"
#include "app/message_service.h"
#include "app/serial_error_text.h"
#include "app/texts.h"
#include "bus/device_commands.h"
#include "link/number_text.h"
#include "link/register_map.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace koravin {

namespace {
QString PortFailureText(const SerialError& failure) {
    return SerialErrorText(failure) + QLatin1Char('\n') + LoadText(10057);
}
} // namespace

void RegisterWindow::RestartDevice() {
    if (IsBusy())
        return;
    m_bus->Start(std::make_shared<koravin::RestartDevice>(
        m_device, m_bus->Finishing<const koravin::RestartDevice::Result&>(
                      [this](const koravin::RestartDevice::Result& result) {
                          if (result.failure) {
                              ShowMessageBox(PortFailureText(*result.failure), 10095,
                                             MessageStyle::WarningOk);
                              return;
                          }
                          if (!result.reply)
                              return;
                          if (result.reply->status == ReplyStatus::Accepted) {
                              ShowTextBox(10086, MessageStyle::InformationOk);
                              return;
                          }
                          ShowReply(*result.reply, kRestartRegister);
                          ShowResponseError(result.reply->status);
                          ShowTextBox(10087, MessageStyle::WarningOk);
                      })));
}

void RegisterWindow::RunFirmwareUpdate() {
    if (IsBusy() || m_update)
        return;
    // A cyclic reading would go on writing to the device and to the port the tool needs; it goes
    // on when the window stays open with its port.
    m_resumeCyclic = IsCyclicReading();
    if (m_resumeCyclic)
        StopCyclicReading();
    // In update-only mode this window is never shown: its dialogs belong to the main window.
    m_update = new FirmwareUpdate(*m_bus, m_device, m_request.updateBaudRate,
                                  isVisible() ? this : parentWidget(), this);
    connect(m_update, &FirmwareUpdate::finished, this, &RegisterWindow::OnFirmwareUpdateFinished);
    m_update->Start();
}

void RegisterWindow::OnFirmwareUpdateFinished(const UpdateRun& run) {
    m_update->deleteLater();
    m_update = nullptr;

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

    // The port goes with the window, or it is opened again.
    if (m_request.closeAfterUpdate) {
        EndWindow(-2);
        return;
    }
    if (m_request.updateOnly) {
        EndWindow(1);
        return;
    }
    ReturnAfterUpdate(run.outcome == UpdateOutcome::Succeeded,
                      run.outcome == UpdateOutcome::PortFailed);
}

void RegisterWindow::ReturnAfterUpdate(bool succeeded, bool portFailedBefore) {
    const auto portOpened = [this, portFailedBefore](const SerialError* failure) {
        if (failure) {
            // The window stays open with its port closed; the next command opens it again or
            // says why it cannot. A port that failed at the update command has just been told.
            if (!portFailedBefore)
                ShowMessageBox(PortFailureText(*failure), 10095, MessageStyle::WarningOk);
            return;
        }
        if (std::exchange(m_resumeCyclic, false))
            StartCyclicReading(ParseNumberText(m_ui->startAddressEdit->text().toStdString()),
                               ParseNumberText(m_ui->countEdit->text().toStdString()));
    };
    if (!succeeded) {
        m_bus->Start(std::make_shared<OpenPort>(
            m_device, m_bus->Finishing<const OpenPort::Result&>(
                          [this, portOpened](const OpenPort::Result& result) {
                              // Dropped: the window ends, or its port stays closed until the
                              // next command opens it.
                              if (!result.completed) {
                                  m_resumeCyclic = false;
                                  return;
                              }
                              portOpened(result.failure ? &*result.failure : nullptr);
                          })));
        return;
    }
    // The device runs its new firmware: the window shows what it reports now. What the old
    // firmware reported is no longer true: a value the device does not give again stays empty.
    for (int row = 0; row < m_ui->deviceInfoList->rowCount(); ++row)
        m_ui->deviceInfoList->item(row, 1)->setText(QString());
    ReadDeviceInformation(false,
                          [this, portOpened](ReplyStatus status, const SerialError* failure) {
                              if (!failure && status != ReplyStatus::Accepted)
                                  ShowResponseError(status);
                              portOpened(failure);
                          });
}

} // namespace koravin
