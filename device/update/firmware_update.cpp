/*
 * Runs a firmware update as a chain of asynchronous steps. Start asks the technician and then puts
 * the update command on the bus. OnUpdateCommand picks the firmware and the tool, builds the tool
 * command and asks the bus to release the port. OnPortReleased starts the tool detached and waits
 * for its log, and OnLogJudged records the verdict. Each branch of these methods ends either in
 * Finish or in a bus step whose callback continues the chain, while m_run gathers the detail,
 * error codes and log path on the way. ReportOf turns a finished run into the message box, its
 * style, whether the log is shown, and the close-after-update flag.
 */
#include "firmware_update.h"

#include "update_tool_trust.h"

#include "device/files/file_error_cause.h"
#include "device/files/windows1252.h"

#include "app/bus_client.h"
#include "app/message_service.h"
#include "app/serial_error_text.h"
#include "app/texts.h"
#include "link/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>

namespace koravin {

namespace {

// The tool's file name, used both for the lookup beside the firmware and as the default name in
// the tool chooser.
const QString kToolName = QString::fromLatin1(kUpdateToolName);

// An empty path counts as no file at once; a folder or a missing path also fails.
bool IsFile(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Converts to the local 8-bit file name encoding that QFile uses, so the std::string helpers get
// bytes the system accepts as a path.
std::string Local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The loaded text serves as the format and the path as its one string argument, with native
// separators, so "C:/fw/a.bl2" is shown as "C:\fw\a.bl2" on Windows.
QString WithPath(int text, const QString& path) {
    return QString::asprintf(LoadText(text).toUtf8().constData(),
                             QDir::toNativeSeparators(path).toUtf8().constData());
}

// The tool's bytes as text: UTF-8 where they are that, else the Windows code page.
QString LogText(const std::string& bytes) {
    // A stateless decoder takes the whole buffer at once, and hasError then tells whether any of
    // it was invalid UTF-8. For example, a lone 0xE4 byte followed by an ASCII letter is invalid,
    // so the whole text falls back to Windows-1252.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return utf8.hasError() ? FromWindows1252(bytes) : text;
}

} // namespace

// Fields in order are message, style, showLog and closeAfterUpdate. The log is shown only where
// one was written: on success, on an unreadable log and on a log that reports failure. nullopt
// leaves the window's flag as it was.
UpdateReport ReportOf(const UpdateRun& run) {
    const QString failed = LoadText(10089);
    switch (run.outcome) {
    case UpdateOutcome::Succeeded:
        return {LoadText(10088), MessageStyle::InformationOk, true, false};
    case UpdateOutcome::Cancelled:
        return {LoadText(10090), MessageStyle::InformationOk, false, std::nullopt};
    case UpdateOutcome::FirmwareNotFound:
        // ENOENT picks one text and any other error picks the other; both name the path kept in
        // detail.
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
    // Reached only for a value outside the listed enumerators; it falls back to the generic
    // failure text.
    return {failed, MessageStyle::WarningOk, false, std::nullopt};
}

// updateBaudRate is held by reference, so a rate filled in here stays with the caller for later
// runs.
FirmwareUpdate::FirmwareUpdate(BusClient& bus, const DeviceEntry& device, int& updateBaudRate,
                               QWidget* dialogParent, QObject* parent)
    : QObject(parent), m_bus(bus), m_device(device), m_updateBaudRate(updateBaudRate),
      m_dialogParent(dialogParent) {}

void FirmwareUpdate::Start() {
    // Any answer but Ok ends the run as Cancelled before the bus is touched.
    if (ShowTextBox(10092, MessageStyle::WarningOkCancelSecondDefault) != MessageResult::Ok) {
        Finish(UpdateOutcome::Cancelled);
        return;
    }
    m_bus.Start(std::make_shared<UpdateCommand>(
        m_device, m_bus.Finishing<const UpdateCommand::Result&>(
                      [this](const UpdateCommand::Result& result) { OnUpdateCommand(result); })));
}

void FirmwareUpdate::OnUpdateCommand(const UpdateCommand::Result& result) {
    // A port failure ends the run before any question; its text goes to detail for the PortFailed
    // report.
    if (result.failure) {
        m_run.detail = SerialErrorText(*result.failure);
        Finish(UpdateOutcome::PortFailed);
        return;
    }
    // Silence is what a device already waiting in its update mode gives.
    if (result.status != ResponseStatus::Accepted &&
        ShowTextBox(10094, MessageStyle::WarningYesNoSecondDefault) != MessageResult::Yes) {
        Finish(UpdateOutcome::NoConnection);
        return;
    }
    const QString firmwarePath = ChooseFirmware();
    if (firmwarePath.isEmpty()) {
        Finish(UpdateOutcome::Cancelled);
        return;
    }
    // The dialog may hand back a name that is not there (Qt's splits a typed name at '"', and
    // the rest lands in the folder it showed last): only a file that is there is firmware, and
    // the tool is looked for beside it.
    if (const int error = FirmwareFileError(Local(firmwarePath)); error != 0) {
        m_run.detail = firmwarePath;
        m_run.firmwareError = error;
        Finish(UpdateOutcome::FirmwareNotFound);
        return;
    }
    // The firmware's folder serves both as the place to look for the tool and as the place for the
    // log.
    const QString firmwareFolder = QFileInfo(firmwarePath).absolutePath();
    const Tool tool = FindTool(firmwareFolder);
    if (tool.path.isEmpty()) {
        Finish(UpdateOutcome::ToolNotFound);
        return;
    }
    // Only a tool found beside the firmware needs agreement; one the technician picked in the
    // dialog runs without this question.
    if (tool.besideFirmware && !AgreedToRun(tool.path)) {
        Finish(UpdateOutcome::Cancelled);
        return;
    }
    // The log path is kept in m_run, so the report can name it even when the log turns out
    // unreadable.
    m_run.logPath = QFile::decodeName(UpdateLogPath(Local(firmwareFolder), Now()).c_str());
    // -1 means no rate has been chosen yet; the default fills it once and, through the reference,
    // stays.
    if (m_updateBaudRate == -1)
        m_updateBaudRate = kDefaultUpdateBaudRate;
    m_tool = BuildToolCommand(Local(tool.path), m_device.portNumber, m_updateBaudRate,
                              Local(m_run.logPath), Local(firmwarePath));
    // The tool needs the COM port for itself. Without the port released the tool is not
    // started: the update ends there, as at a question answered with Cancel.
    m_bus.Start(std::make_shared<ReleasePortForTool>(
        m_bus.Finishing<>([this] { OnPortReleased(); }),
        m_bus.Finishing<>([this] { Finish(UpdateOutcome::Cancelled); })));
}

void FirmwareUpdate::OnPortReleased() {
    QStringList arguments;
    // The tool command was built in local encoding; its parts are decoded back to QString for
    // StartDetached.
    for (const std::string& argument : m_tool.arguments)
        arguments << QFile::decodeName(argument.c_str());
    const ProgramStart start =
        Desktop().StartDetached(QFile::decodeName(m_tool.program.c_str()), arguments,
                                QFile::decodeName(m_tool.workingDirectory.c_str()));
    if (!start.started) {
        m_run.detail = QString::fromLocal8Bit(start.errorText);
        Finish(UpdateOutcome::ToolNotStarted);
        return;
    }
    m_bus.Start(std::make_shared<AwaitUpdateLog>(
        Local(m_run.logPath),
        m_bus.Finishing<const AwaitUpdateLog::Result&>(
            [this](const AwaitUpdateLog::Result& result) { OnLogJudged(result); })));
}

void FirmwareUpdate::OnLogJudged(const AwaitUpdateLog::Result& result) {
    m_run.logError = result.logError;
    // Only a failure reported by the log carries its last message. messageCut adds an ellipsis so
    // the technician sees the text was shortened.
    if (result.outcome == UpdateOutcome::LogReportsFailure) {
        m_run.detail = LogText(result.lastMessage);
        if (result.messageCut)
            m_run.detail += QChar(0x2026); // …
    }
    Finish(result.outcome);
}

void FirmwareUpdate::Finish(UpdateOutcome outcome) {
    // The outcome is set last, so the detail stored before it goes out with it in the emitted run.
    m_run.outcome = outcome;
    emit finished(m_run);
}

QString FirmwareUpdate::ChooseFirmware() {
    // Until firmware was chosen in this run, the dialog starts in the folder the run command set
    // up for it, if any.
    const QString chosen =
        Desktop().GetOpenFileName(m_dialogParent, {QStringLiteral("KORAVIN software (*.bl2)"),
                                                   QStringLiteral("bl2"),
                                                   {},
                                                   qEnvironmentVariable("KORAVIN_FIRMWARE_DIR")});
    // A cancelled dialog gives an empty string, which OnUpdateCommand treats as Cancelled; any
    // other name is made absolute.
    return chosen.isEmpty() ? QString() : QFileInfo(chosen).absoluteFilePath();
}

FirmwareUpdate::Tool FirmwareUpdate::FindTool(const QString& firmwareFolder) {
    const QString beside = firmwareFolder + QLatin1Char('/') + kToolName;
    if (IsFile(beside))
        return {beside, true};
    // A cancelled dialog, or a name that is not a file, gives an empty Tool, reported as
    // ToolNotFound.
    const QString chosen = Desktop().GetOpenFileName(
        m_dialogParent, {QStringLiteral("KORAVIN update tool (ezbl_comm*)"), {}, kToolName});
    if (chosen.isEmpty() || !IsFile(chosen))
        return {};
    return {QFileInfo(chosen).absoluteFilePath(), false};
}

bool FirmwareUpdate::AgreedToRun(const QString& toolPath) {
    // When the file cannot be hashed, the question is always asked and the answer is not
    // remembered.
    const std::optional<QByteArray> sha256 = FileSha256(toolPath);
    if (sha256 && IsConfirmedTool(toolPath, *sha256))
        return true;
    QString shown = QDir::toNativeSeparators(toolPath);
    // A link says where the program itself lies.
    const QString target = QFileInfo(toolPath).canonicalFilePath();
    // canonicalFilePath resolves links and is empty for a missing file, so the target line appears
    // only when the resolved file differs from the written path.
    if (!target.isEmpty() && target != QDir::cleanPath(toolPath))
        shown += QLatin1Char('\n') + WithPath(10273, target);
    if (ShowMessageBox(WithPath(10272, shown), 10095, MessageStyle::WarningYesNoSecondDefault) !=
        MessageResult::Yes)
        return false;
    if (sha256)
        RememberConfirmedTool(toolPath, *sha256);
    return true;
}

} // namespace koravin
