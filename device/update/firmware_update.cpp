#include "firmware_update.h"

#include "bus_session.h"
#include "update_tool_trust.h"

#include "device/files/file_error_cause.h"
#include "device/files/windows1252.h"

#include "app/message_service.h"
#include "app/serial_error_text.h"
#include "app/texts.h"
#include "bus/update_log.h"
#include "link/register_map.h"
#include "link/serial_port.h"
#include "link/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>

namespace koravin {

namespace {

constexpr int kFunctionWriteRegisters = 16;
const QString kToolName = QStringLiteral("ezbl_comm");

bool IsFile(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// 0 for a plain file (also through a link), ENOENT when nothing is there, EINVAL for anything
// else.
int FirmwareFileError(const QString& path) {
    const QFileInfo file(path);
    if (!file.exists())
        return ENOENT;
    return file.isFile() ? 0 : EINVAL;
}

QString WithPath(int text, const QString& path) {
    return QString::asprintf(LoadText(text).toUtf8().constData(),
                             QDir::toNativeSeparators(path).toUtf8().constData());
}

qint64 SizeOf(const QString& path) {
    return QFileInfo(path).size();
}

// The tool's bytes as text: UTF-8 where they are that, else the Windows code page.
QString LogText(const std::string& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return utf8.hasError() ? FromWindows1252(bytes) : text;
}

} // namespace

ToolCommand BuildToolCommand(const QString& toolPath, int comNumber, int baudRate,
                             const QString& logPath, const QString& firmwarePath) {
    return {toolPath,
            {QStringLiteral("-com=COM%1").arg(comNumber), QStringLiteral("-baud=%1").arg(baudRate),
             QStringLiteral("-timeout=%1").arg(kToolTimeout), QStringLiteral("-log=") + logPath,
             QStringLiteral("-artifact=") + firmwarePath},
            QFileInfo(firmwarePath).absolutePath()};
}

QString UpdateLogPath(const QString& firmwareFolder, const QDateTime& localTime) {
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
    case UpdateOutcome::FirmwareNotFound:
        return {WithPath(run.firmwareError == ENOENT ? 10270 : 10271, run.detail),
                MessageStyle::WarningOk, false, std::nullopt};
    case UpdateOutcome::PortFailed:
        return {run.detail, MessageStyle::WarningOk, false, std::nullopt};
    case UpdateOutcome::NoConnection:
        return {LoadText(10060), MessageStyle::WarningOk, false, std::nullopt};
    case UpdateOutcome::ToolNotFound:
        return {LoadText(10091), MessageStyle::WarningOk, false, std::nullopt};
    case UpdateOutcome::ToolNotStarted:
        return {failed + QLatin1Char('\n') + run.detail, MessageStyle::WarningOk, false, true};
    case UpdateOutcome::LogUnreadable:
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
    if (ShowTextBox(10092, MessageStyle::WarningOkCancelSecondDefault) != MessageResult::Ok)
        return run;
    if (!SendUpdateCommand(run))
        return run;

    const QString firmwarePath = ChooseFirmware();
    if (firmwarePath.isEmpty())
        return run;
    // The dialog may hand back a name that is not there (Qt's splits a typed name at '"', and
    // the rest lands in the folder it showed last): only a file that is there is firmware, and
    // the tool is looked for beside it.
    if (const int error = FirmwareFileError(firmwarePath); error != 0) {
        run.outcome = UpdateOutcome::FirmwareNotFound;
        run.detail = firmwarePath;
        run.firmwareError = error;
        return run;
    }
    const QString firmwareFolder = QFileInfo(firmwarePath).absolutePath();
    const Tool tool = FindTool(firmwareFolder);
    if (tool.path.isEmpty()) {
        run.outcome = UpdateOutcome::ToolNotFound;
        return run;
    }
    if (tool.besideFirmware && !AgreedToRun(tool.path))
        return run; // cancelled
    const QString& toolPath = tool.path;
    const auto started =
        std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch());
    run.logPath = UpdateLogPath(firmwareFolder, QDateTime::fromMSecsSinceEpoch(started.count()));
    if (m_updateBaudRate == -1)
        m_updateBaudRate = kDefaultUpdateBaudRate;
    const ToolCommand command = BuildToolCommand(toolPath, m_session.Device().portNumber,
                                                 m_updateBaudRate, run.logPath, firmwarePath);

    // The tool needs the COM port for itself.
    m_session.Close();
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
    // Until firmware was chosen in this run, the dialog starts in the folder the run command set
    // up for it, if any.
    const QString chosen =
        Desktop().GetOpenFileName(m_dialogParent, {QStringLiteral("KORAVIN software (*.bl2)"),
                                                   QStringLiteral("bl2"),
                                                   {},
                                                   qEnvironmentVariable("KORAVIN_FIRMWARE_DIR")});
    return chosen.isEmpty() ? QString() : QFileInfo(chosen).absoluteFilePath();
}

FirmwareUpdate::Tool FirmwareUpdate::FindTool(const QString& firmwareFolder) {
    const QString beside = firmwareFolder + QLatin1Char('/') + kToolName;
    if (IsFile(beside))
        return {beside, true};
    const QString chosen = Desktop().GetOpenFileName(
        m_dialogParent, {QStringLiteral("KORAVIN update tool (ezbl_comm*)"), {}, kToolName});
    if (chosen.isEmpty() || !IsFile(chosen))
        return {};
    return {QFileInfo(chosen).absoluteFilePath(), false};
}

bool FirmwareUpdate::AgreedToRun(const QString& toolPath) {
    const std::optional<QByteArray> sha256 = FileSha256(toolPath);
    if (sha256 && IsConfirmedTool(toolPath, *sha256))
        return true;
    QString shown = QDir::toNativeSeparators(toolPath);
    // A link says where the program itself lies.
    const QString target = QFileInfo(toolPath).canonicalFilePath();
    if (!target.isEmpty() && target != QDir::cleanPath(toolPath))
        shown += QLatin1Char('\n') + WithPath(10273, target);
    if (ShowMessageBox(WithPath(10272, shown), 10095, MessageStyle::WarningYesNoSecondDefault) !=
        MessageResult::Yes)
        return false;
    if (sha256)
        RememberConfirmedTool(toolPath, *sha256);
    return true;
}

void FirmwareUpdate::WaitForLog(const QString& logPath) {
    WaitClock sinceStart;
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
        if (SizeOf(logPath) <= before || growing.Elapsed() >= kLongestToolRun)
            return;
    }
}

void FirmwareUpdate::Judge(UpdateRun& run) {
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
    run.detail = LogText(reading.judgement.lastMessage);
    if (reading.judgement.cut)
        run.detail += QChar(0x2026); // …
}

} // namespace koravin
