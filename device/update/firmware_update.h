#pragma once

#include "bus/device_commands.h"
#include "bus/update_tool_run.h"
#include "link/device_entry.h"

#include <QObject>
#include <QString>

#include <optional>

class QWidget;

namespace koravin {

class BusClient;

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
// released, the tool started and its log waited for and judged. The technician's answers and
// choices are asked on the GUI thread; the bus work runs on the window's bus, so that the windows
// stay painted and answer meanwhile. The port is closed afterwards whenever the tool was started.
class FirmwareUpdate final : public QObject {
    Q_OBJECT
public:
    // updateBaudRate: -1 until chosen, then kept; dialogParent: for the file dialogs.
    FirmwareUpdate(BusClient& bus, const DeviceEntry& device, int& updateBaudRate,
                   QWidget* dialogParent, QObject* parent = nullptr);

    void Start();

signals:
    // Once, when the update has ended (also when the technician ended it at a question).
    void finished(const koravin::UpdateRun& run);

private:
    void OnUpdateCommand(const UpdateCommand::Result& result);
    void OnPortReleased();
    void OnLogJudged(const AwaitUpdateLog::Result& result);
    void Finish(UpdateOutcome outcome);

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

    BusClient& m_bus;
    DeviceEntry m_device;
    int& m_updateBaudRate;
    QWidget* m_dialogParent;
    UpdateRun m_run;
    ProgramCommand m_tool;
};

} // namespace koravin
