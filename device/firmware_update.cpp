/*
 * Runs a firmware update of the device through an external tool. Run asks for confirmation, sends
 * the update command over the bus, lets the user pick the firmware and finds the tool beside it.
 * It then closes the bus session so the tool can take the COM port, starts the tool detached and
 * watches its log until the log stops growing. Judge reads the log into an UpdateRun, and ReportOf
 * turns that run into the message shown.
 */
#include "firmware_update.h"

#include "bus_session.h"
#include "file_error_cause.h"
#include "bus/update_log.h"
#include "windows1252.h"

#include "app/message_service.h"
#include "app/serial_error_text.h"
#include "app/texts.h"
#include "link/register_map.h"
#include "link/serial_port.h"
#include "link/wait.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace koravin {

namespace {

constexpr int kFunctionWriteRegisters = 16;
const QString kToolName = QStringLiteral("ezbl_comm");

bool IsFile(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

qint64 SizeOf(const QString& path) {
    return QFileInfo(path).size();
}

// The tool's bytes as text: UTF-8 where they are that, else the Windows code page.
QString LogText(const std::string& bytes) {
    // The decoder is stateless, so the whole buffer decodes in one call, and a single invalid
    // sequence anywhere sends all of it through Windows-1252.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return utf8.hasError() ? FromWindows1252(bytes) : text;
}

} // namespace

ToolCommand BuildToolCommand(const QString& toolPath, int comNumber, int baudRate,
                             const QString& logPath, const QString& firmwarePath) {
    // For example, port 3 at 115200 gives "-com=COM3" and "-baud=115200". The tool runs in the
    // firmware's folder.
    return {toolPath,
            {QStringLiteral("-com=COM%1").arg(comNumber), QStringLiteral("-baud=%1").arg(baudRate),
             QStringLiteral("-timeout=%1").arg(kToolTimeout), QStringLiteral("-log=") + logPath,
             QStringLiteral("-artifact=") + firmwarePath},
            QFileInfo(firmwarePath).absolutePath()};
}

QString UpdateLogPath(const QString& firmwareFolder, const QDateTime& localTime) {
    // Fields run from year to second, so the logs in one folder sort by their start time.
    return firmwareFolder + QLatin1Char('/') +
           localTime.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
           QStringLiteral("_KORAVIN_Firmware_Update.log");
}

UpdateReport ReportOf(const UpdateRun& run) {
    const QString failed = LoadText(10089);
    switch (run.outcome) {
    case UpdateOutcome::Succeeded:
        return {LoadText(10088), MessageStyle::InformationOk, true, false};
    case UpdateOutcome::Cancelled:
        return {LoadText(10090), MessageStyle::InformationOk, false, std::nullopt};
    case UpdateOutcome::PortFailed:
        return {run.detail, MessageStyle::WarningOk, false, std::nullopt};
    case UpdateOutcome::NoConnection:
        return {LoadText(10060), MessageStyle::WarningOk, false, std::nullopt};
    case UpdateOutcome::ToolNotFound:
        return {LoadText(10091), MessageStyle::WarningOk, false, std::nullopt};
    case UpdateOutcome::ToolNotStarted:
        return {failed + QLatin1Char('\n') + run.detail, MessageStyle::WarningOk, false, true};
    case UpdateOutcome::LogUnreadable:
        // The file failure names the log and the category of its errno, and the update failure
        // text follows it.
        return {FileFailureText(run.logPath, run.logError) + QLatin1Char('\n') + failed,
                MessageStyle::WarningOk, true, true};
    case UpdateOutcome::LogReportsFailure:
        return {failed + QStringLiteral("\nLog: ") + run.detail, MessageStyle::WarningOk, true,
                true};
    }
    return {failed, MessageStyle::WarningOk, false, std::nullopt};
}

FirmwareUpdate::FirmwareUpdate(BusSession& session, ByteFrame& payload, int& updateBaudRate,
                               QWidget* dialogParent)
    : m_session(session), m_payload(payload), m_updateBaudRate(updateBaudRate),
      m_dialogParent(dialogParent) {}

UpdateRun FirmwareUpdate::Run() {
    UpdateRun run;
    // Anything but Ok ends here, as do a failed command and an empty firmware choice below, with
    // the run's outcome as constructed or as SendUpdateCommand set it.
    if (ShowTextBox(10092, MessageStyle::WarningOkCancelSecondDefault) != MessageResult::Ok)
        return run;
    if (!SendUpdateCommand(run))
        return run;

    const QString firmwarePath = ChooseFirmware();
    if (firmwarePath.isEmpty())
        return run;
    const QString firmwareFolder = QFileInfo(firmwarePath).absolutePath();
    const QString toolPath = FindTool(firmwareFolder);
    if (toolPath.isEmpty()) {
        run.outcome = UpdateOutcome::ToolNotFound;
        return run;
    }
    const auto started =
        std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch());
    // Now(), taken as milliseconds since the epoch, becomes a local QDateTime for the log's name.
    run.logPath = UpdateLogPath(firmwareFolder, QDateTime::fromMSecsSinceEpoch(started.count()));
    // -1 stands for no rate chosen yet. The default is stored through the reference, so the caller
    // keeps it.
    if (m_updateBaudRate == -1)
        m_updateBaudRate = kDefaultUpdateBaudRate;
    const ToolCommand command = BuildToolCommand(toolPath, m_session.Device().portNumber,
                                                 m_updateBaudRate, run.logPath, firmwarePath);

    // The tool needs the COM port for itself.
    m_session.Close();
    // The pause lies between closing the port and starting the tool that opens it.
    Wait(kPortReleasePause);
    const ProgramStart start =
        Desktop().StartDetached(command.program, command.arguments, command.workingDirectory);
    if (!start.started) {
        run.outcome = UpdateOutcome::ToolNotStarted;
        run.detail = start.errorText;
        return run;
    }
    WaitForLog(run.logPath);
    Judge(run);
    return run;
}

bool FirmwareUpdate::SendUpdateCommand(UpdateRun& run) {
    ResponseStatus status = ResponseStatus::NothingReceived;
    try {
        // Registers 256 (update) and 257 (restart) both set to 1 in one request.
        m_payload = {0x00, 0x01, 0x00, 0x01};
        // A SerialError from reopening, building, sending or reading ends the run as PortFailed
        // with its text.
        m_session.Reopen();
        m_session.BuildRequest(kFunctionWriteRegisters, kUpdateRegister, 2, 0, m_payload);
        m_session.Send(m_session.Request(), false, kUpdateAnswerWait);
        status = m_session.ReadReply(m_session.Request());
    } catch (const SerialError& failure) {
        run.outcome = UpdateOutcome::PortFailed;
        run.detail = SerialErrorText(failure);
        return false;
    }
    // Silence is what a device already waiting in its update mode gives.
    if (status != ResponseStatus::Accepted &&
        ShowTextBox(10094, MessageStyle::WarningYesNoSecondDefault) != MessageResult::Yes) {
        run.outcome = UpdateOutcome::NoConnection;
        return false;
    }
    return true;
}

QString FirmwareUpdate::ChooseFirmware() {
    const QString chosen = Desktop().GetOpenFileName(
        m_dialogParent, {QStringLiteral("KORAVIN software (*.bl2)"), QStringLiteral("bl2"), {}});
    // The path is made absolute, so the firmware folder, the tool search and the tool's arguments
    // all rest on one full path.
    return chosen.isEmpty() ? QString() : QFileInfo(chosen).absoluteFilePath();
}

QString FirmwareUpdate::FindTool(const QString& firmwareFolder) {
    QString toolPath = firmwareFolder + QLatin1Char('/') + kToolName;
    // The dialog is offered only when no file of the tool's name lies beside the firmware.
    if (!IsFile(toolPath)) {
        const QString chosen = Desktop().GetOpenFileName(
            m_dialogParent, {QStringLiteral("KORAVIN update tool (ezbl_comm*)"), {}, kToolName});
        if (!chosen.isEmpty())
            toolPath = QFileInfo(chosen).absoluteFilePath();
    }
    // The path is checked again, so a cancelled dialog or a chosen path that is not a file yields
    // an empty path and ToolNotFound.
    return IsFile(toolPath) ? toolPath : QString();
}

void FirmwareUpdate::WaitForLog(const QString& logPath) {
    WaitClock sinceStart;
    // First the log must appear: it is polled every kLogPollInterval until kLogAppearanceDeadline.
    while (!QFile::exists(logPath)) {
        if (sinceStart.Elapsed() >= kLogAppearanceDeadline)
            return; // judged as missing
        sinceStart.Wait(kLogPollInterval);
    }
    // The tool writes at least every second until it has finished: a log that stays the same
    // for a second is done, or its tool has stopped.
    WaitClock growing;
    for (;;) {
        const qint64 before = SizeOf(logPath);
        growing.Wait(kLogGrowthInterval);
        // Waiting stops once the size did not grow in one interval, which includes a log that
        // vanished and reads as size 0, or once the growth phase reaches kLongestToolRun.
        if (SizeOf(logPath) <= before || growing.Elapsed() >= kLongestToolRun)
            return;
    }
}

void FirmwareUpdate::Judge(UpdateRun& run) {
    // The path is converted to the platform's encoding for file names, since ReadUpdateLog takes a
    // std::string.
    const LogReading reading = ReadUpdateLog(QFile::encodeName(run.logPath).toStdString());
    if (reading.error != 0) {
        run.outcome = UpdateOutcome::LogUnreadable;
        run.logError = reading.error;
        return;
    }
    if (reading.judgement.succeeded) {
        run.outcome = UpdateOutcome::Succeeded;
        return;
    }
    run.outcome = UpdateOutcome::LogReportsFailure;
    // The log's last message is decoded by LogText, and an ellipsis marks it as cut.
    run.detail = LogText(reading.judgement.lastMessage);
    if (reading.judgement.cut)
        run.detail += QChar(0x2026); // …
}

} // namespace koravin
