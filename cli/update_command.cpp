// update: the register window's firmware update, with the technician's answers given on the
// command line.
#include "commands.h"
#include "exit_status.h"
#include "json.h"
#include "report_writers.h"

#include "bus/device_commands.h"
#include "bus/file_error_cause.h"
#include "bus/update_tool_run.h"

#include "link/serial_port.h"
#include "link/wait.h"
#include "link/windows1252.h"

#include <filesystem>

namespace koravin::cli {

namespace {

std::string_view OutcomeName(UpdateOutcome outcome) {
    switch (outcome) {
    case UpdateOutcome::Succeeded:
        return "succeeded";
    case UpdateOutcome::Cancelled:
        return "cancelled";
    case UpdateOutcome::FirmwareNotFound:
        return "firmware-not-found";
    case UpdateOutcome::PortFailed:
        return "port-failed";
    case UpdateOutcome::NoConnection:
        return "no-connection";
    case UpdateOutcome::ToolNotFound:
        return "tool-not-found";
    case UpdateOutcome::ToolNotStarted:
        return "tool-not-started";
    case UpdateOutcome::LogUnreadable:
        return "log-unreadable";
    case UpdateOutcome::LogReportsFailure:
        break;
    }
    return "log-reports-failure";
}

// How the update ended: the message as the window's box says it, on stdout for a success and
// on stderr otherwise; json and jsonl add a document with the outcome and the log.
int Report(Session& session, UpdateOutcome outcome, const std::string& message,
           const std::string& logPath, int status) {
    const Format format = session.Call().format;
    if (format == Format::Json || format == Format::JsonLines) {
        std::string document = DeviceJson(session.Call().port.name, session.Call().device);
        document.pop_back();
        document += ",\"outcome\":" + JsonString(OutcomeName(outcome)) +
                    ",\"message\":" + JsonString(message);
        if (!logPath.empty())
            document += ",\"log\":" + JsonString(logPath);
        session.Print(document + "}\n");
    }
    if (outcome == UpdateOutcome::Succeeded) {
        if (format == Format::Table || format == Format::Csv)
            session.Print(message + "\n");
    } else {
        session.Out().Message(message);
    }
    if (const int stopped = session.StopStatus())
        return stopped;
    return status;
}

} // namespace

int RunUpdate(Session& session) {
    const Invocation& call = session.Call();
    const Texts& texts = session.Text();

    // The update command: the device is told to go into its update mode.
    UpdateCommand::Result command;
    session.Run(std::make_shared<UpdateCommand>(
        call.device,
        session.OnMain<const UpdateCommand::Result&>([&](const UpdateCommand::Result& ended) {
            command = ended;
            session.Finish();
        })));
    if (command.failure) {
        ReportPortFailure(session, *command.failure);
        return Report(session, UpdateOutcome::PortFailed, texts.SerialFailure(*command.failure), {},
                      ExitStatus::PortFailed);
    }
    if (!command.completed)
        return session.StopStatus() != 0 ? session.StopStatus() : ExitStatus::Other;
    // Silence is what a device already waiting in its update mode gives.
    if (command.status != ResponseStatus::Accepted && !call.inUpdateMode)
        return Report(session, UpdateOutcome::NoConnection, texts(10060) + "\n" + texts(10395), {},
                      ExitStatus::NoAnswer);
    if (const int stopped = session.StopStatus())
        return stopped;

    const std::string logPath = UpdateLogPath(call.firmwareFolder, Now());
    const ProgramCommand tool = BuildToolCommand(call.tool, call.toolComNumber,
                                                 kDefaultUpdateBaudRate, logPath, call.firmware);
    // The tool needs the COM port for itself.
    session.Run(std::make_shared<ReleasePortForTool>(session.OnMain<>([&] { session.Finish(); }),
                                                     session.OnMain<>([&] { session.Finish(); })));
    if (const int stopped = session.StopStatus())
        return stopped; // stopped before the tool runs: the device waits in its update mode
    const ProgramStart started = StartProgramDetached(tool);
    if (!started.started)
        return Report(session, UpdateOutcome::ToolNotStarted,
                      texts(10089) + "\n" + started.errorText, {}, ExitStatus::UpdateFailed);
    session.Out().Message(texts.Filled(10394, {logPath}));

    AwaitUpdateLog::Result judged;
    session.Run(std::make_shared<AwaitUpdateLog>(
        logPath,
        session.OnMain<const AwaitUpdateLog::Result&>([&](const AwaitUpdateLog::Result& ended) {
            judged = ended;
            session.Finish();
        })));
    switch (judged.outcome) {
    case UpdateOutcome::Succeeded:
        return Report(session, judged.outcome, texts(10088), logPath, ExitStatus::Success);
    case UpdateOutcome::LogUnreadable: {
        const std::string name = std::filesystem::path(logPath).filename().string();
        return Report(session, judged.outcome,
                      texts.Filled(10064, {name, std::to_string(FileErrorCause(judged.logError))}) +
                          "\n" + texts(10089),
                      logPath, ExitStatus::UpdateFailed);
    }
    default:
        return Report(session, judged.outcome,
                      texts(10089) + "\nLog: " + TextAsUtf8(judged.lastMessage) +
                          (judged.messageCut ? "…" : ""),
                      logPath, ExitStatus::UpdateFailed);
    }
}

} // namespace koravin::cli
