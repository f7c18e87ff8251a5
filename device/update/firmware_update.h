#pragma once

#include "link/byte_frame.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class QWidget;

namespace koravin {

class BusSession;

// How one firmware update ended.
enum class UpdateOutcome {
    Succeeded,         // the tool's log ends with its success line
    Cancelled,         // the technician stopped at the first question, the firmware dialog or
                       // the question whether the tool beside the firmware may run
    FirmwareNotFound,  // the chosen firmware is not there, or is no plain file
    PortFailed,        // the port failed while the update command was sent
    NoConnection,      // no valid answer to the update command, and the device is not in its
                       // update mode already
    ToolNotFound,      // no update tool beside the firmware nor chosen
    ToolNotStarted,    // the system refused to start the tool
    LogUnreadable,     // the log could not be opened (missing, or still held by the tool)
    LogReportsFailure, // the log's last message is anything but the success line
};

constexpr std::chrono::milliseconds kUpdateAnswerWait{200};
constexpr std::chrono::milliseconds kPortReleasePause{1000};
constexpr std::chrono::milliseconds kLogAppearanceDeadline{5000};
constexpr std::chrono::milliseconds kLogPollInterval{20};
constexpr std::chrono::milliseconds kLogGrowthInterval{1000};
// A log that grows for longer than this is judged anyway: no tool needs this long, so one that
// never stops writing cannot keep the window waiting forever.
constexpr std::chrono::milliseconds kLongestToolRun{10 * 60 * 1000};
constexpr int kToolTimeout = 5000;
constexpr int kDefaultUpdateBaudRate = 460800;

// How the update tool is started: the program, its arguments (each one argument as it is, the
// paths with whatever blanks, quotes or other characters they hold) and the working directory.
struct ToolCommand {
    QString program;
    QStringList arguments;
    QString workingDirectory;
};

ToolCommand BuildToolCommand(const QString& toolPath, int comNumber, int baudRate,
                             const QString& logPath, const QString& firmwarePath);

// <firmware folder>/<YYYY-MM-DD_HH-MM-SS>_KORAVIN_Firmware_Update.log for an update started at
// that local time, so that the logs lie beside the firmware and sort by time.
QString UpdateLogPath(const QString& firmwareFolder, const QDateTime& localTime);

// What one run of the update found out.
struct UpdateRun {
    UpdateOutcome outcome = UpdateOutcome::Cancelled;
    // PortFailed: the port's error text; ToolNotStarted: the system's text; LogReportsFailure:
    // the log's last message; FirmwareNotFound: the firmware's path.
    QString detail;
    int logError = 0;      // LogUnreadable: the errno of the failed open
    int firmwareError = 0; // FirmwareNotFound: ENOENT, or EINVAL for no plain file
    QString logPath;
};

// How the window reports an outcome: the box, whether the log is shown afterwards, and what
// becomes of its close-after-update flag (none: unchanged).
struct UpdateReport {
    QString message;
    unsigned style = 0;
    bool showLog = false;
    std::optional<bool> closeAfterUpdate;
};

UpdateReport ReportOf(const UpdateRun& run);

// The firmware update of the register window's device, up to the judgement of the log: the
// question, the update command on the reopened port, the firmware and the tool, the port
// released, the tool started and its log waited for and judged. The port is closed afterwards
// whenever the tool was started.
class FirmwareUpdate {
public:
    // payload: the window's payload frame; updateBaudRate: -1 until chosen, then kept;
    // dialogParent: for the file dialogs.
    FirmwareUpdate(BusSession& session, ByteFrame& payload, int& updateBaudRate,
                   QWidget* dialogParent);

    UpdateRun Run();

private:
    // False when the run ends here (the outcome is then set).
    bool SendUpdateCommand(UpdateRun& run);
    // The chosen firmware file, or empty.
    QString ChooseFirmware();
    struct Tool {
        QString path; // empty when none exists
        bool besideFirmware = false;
    };
    // The tool beside the firmware, else the one the technician chooses.
    Tool FindTool(const QString& firmwareFolder);
    // Whether a tool found beside the firmware may run: asked unless this very tool was agreed to
    // before.
    bool AgreedToRun(const QString& toolPath);
    // Waits until the log exists (at most kLogAppearanceDeadline from the tool's start), then
    // until it has stopped growing.
    void WaitForLog(const QString& logPath);
    void Judge(UpdateRun& run);

    BusSession& m_session;
    ByteFrame& m_payload;
    int& m_updateBaudRate;
    QWidget* m_dialogParent;
};

} // namespace koravin
