// update: the register window's firmware update, with the technician's answers given on the
// command line.
#include "commands.h"
#include "exit_status.h"
#include "json.h"
#include "report_writers.h"

#include "bus/device_commands.h"
#include "bus/file_error_cause.h"
#include "bus/update_tool_run.h"

#include "link/modbus_master.h"
#include "link/serial_port.h"
#include "link/wait.h"
#include "link/windows1252.h"

#include <csignal>
#include <filesystem>

namespace koravin::cli {

namespace {

// How the update ended, as a result "update": the outcome in the words of the other commands
// where they mean the same, and the update's own where no transaction tells it.
struct UpdateEnd {
    std::string outcome; // valid, a reply's word, port_failure, tool_not_started,
                         // log_unreadable, log_reports_failure, interrupted
    std::string message; // as the window's box says it
    std::string log;     // the tool's log, once it was started
    int status = ExitStatus::Success;
    bool toolRunning = false; // left running when the command line ended
};

// The message on stdout for a success, on stderr otherwise; json and jsonl add a result.
int Report(Session& session, const UpdateEnd& end) {
    const Invocation& call = session.Call();
    JsonObject result = DeviceResult("update", call.Port().name, call.Device(0, call.slaves[0]));
    result.Add("outcome", end.outcome);
    if (end.outcome != "valid")
        result.Add("error", end.message);
    if (!end.log.empty())
        result.Add("log", end.log);
    result.Add("tool_running", end.toolRunning);
    session.Result(result);
    if (end.outcome == "valid") {
        if (call.format == Format::Table || call.format == Format::Csv)
            session.Print(end.message + "\n");
    } else {
        session.Out().Message(end.message);
    }
    session.SetPortStatus(0, end.status);
    return end.status;
}

// The log's last message as text, without the line end the tool wrote (CRLF).
std::string LastMessage(const AwaitUpdateLog::Result& judged) {
    std::string message = TextAsUtf8(judged.lastMessage);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message + (judged.messageCut ? "…" : "");
}

} // namespace

int RunUpdate(Session& session) {
    const Invocation& call = session.Call();
    const Texts& texts = session.Text();
    const int slave = call.slaves.front();

    // The update command: the device is told to go into its update mode.
    UpdateCommand::Result command;
    session.Run(std::make_shared<UpdateCommand>(
        call.Device(0, slave),
        session.OnMain<const UpdateCommand::Result&>([&](const UpdateCommand::Result& ended) {
            command = ended;
            session.Finish();
        })));
    if (command.failure) {
        session.ReportPortFailure(0, *command.failure);
        std::string message = texts.SerialFailure(*command.failure, call.Port().name);
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        return Report(session, {"port_failure", message, {}, ExitStatus::PortFailed});
    }
    if (!command.completed)
        return ExitStatus::Other; // stopped before it was sent
    // Silence is what a device already waiting in its update mode gives.
    const ReplyOutcome replied =
        OutcomeOfFrame(slave, FunctionCode::WriteMultipleRegisters, command.response);
    if (command.status != ResponseStatus::Accepted && !call.inUpdateMode)
        return Report(session, {std::string(replied.Word()),
                                texts(10060) + "\n" + texts(10395),
                                {},
                                replied.Status()});
    if (session.Stopping()) {
        session.Out().Message(texts(10419));
        return ExitStatus::Other;
    }

    const std::string logPath = UpdateLogPath(call.firmwareFolder, Now());
    const ProgramCommand tool = BuildToolCommand(call.tool, call.toolComNumber,
                                                 kDefaultUpdateBaudRate, logPath, call.firmware);
    // The tool needs the COM port for itself.
    session.Run(std::make_shared<ReleasePortForTool>(session.OnMain<>([&] { session.Finish(); }),
                                                     session.OnMain<>([&] { session.Finish(); })));
    if (session.Stopping()) {
        // Stopped before the tool runs: the device waits in its update mode.
        session.Out().Message(texts(10419));
        return ExitStatus::Other;
    }
    const ProgramStart started = StartProgramDetached(tool);
    if (!started.started)
        return Report(session, {"tool_not_started",
                                texts(10089) + "\n" + started.errorText + "\n" + texts(10419),
                                {},
                                ExitStatus::UpdateFailed});
    session.Out().Message(texts.Filled(10394, {logPath}));

    // The tool runs on by itself: a first Ctrl+C says so and waits on for it, a second one (or
    // SIGTERM, SIGHUP) leaves it running.
    bool leftRunning = false;
    int interrupts = 0;
    AwaitUpdateLog::Result judged;
    session.Start(std::make_shared<AwaitUpdateLog>(
        logPath,
        session.OnMain<const AwaitUpdateLog::Result&>([&](const AwaitUpdateLog::Result& ended) {
            judged = ended;
            session.Finish();
        })));
    session.Wait([&](int signal) {
        if (signal == SIGINT && interrupts++ == 0) {
            session.Out().Message(texts(10418));
            return false;
        }
        leftRunning = true;
        return true;
    });
    if (leftRunning)
        return Report(session, {"interrupted", texts.Filled(10422, {logPath}), logPath,
                                ExitStatus::UpdateFailed, true});
    switch (judged.outcome) {
    case UpdateOutcome::Succeeded:
        return Report(session, {"valid", texts(10088), logPath, ExitStatus::Success});
    case UpdateOutcome::LogUnreadable: {
        const std::string name = std::filesystem::path(logPath).filename().string();
        return Report(
            session, {"log_unreadable",
                      texts.Filled(10064, {name, std::to_string(FileErrorCause(judged.logError))}) +
                          "\n" + texts(10089),
                      logPath, ExitStatus::UpdateFailed});
    }
    default:
        return Report(session,
                      {"log_reports_failure", texts(10089) + "\nLog: " + LastMessage(judged),
                       logPath, ExitStatus::UpdateFailed});
    }
}

} // namespace koravin::cli
