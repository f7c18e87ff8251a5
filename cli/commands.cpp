#include "commands.h"

#include "exit_status.h"

#include "link/serial_port.h"

namespace koravin::cli {

int RunCommand(Session& session) {
    switch (session.Call().command) {
    case Command::Scan:
        return RunScan(session);
    case Command::ExtendedScan:
        return RunExtendedScan(session);
    case Command::Identify:
        return RunIdentify(session);
    case Command::Read:
        return RunRead(session);
    case Command::WriteSettings:
        return RunWriteSettings(session);
    case Command::Restart:
        return RunRestart(session);
    case Command::Update:
        return RunUpdate(session);
    }
    return ExitStatus::Other;
}

int ExitStatusOf(ReplyStatus status) {
    switch (status) {
    case ReplyStatus::Accepted:
        return ExitStatus::Success;
    case ReplyStatus::NothingReceived:
        return ExitStatus::NoAnswer;
    default:
        return ExitStatus::BadReply;
    }
}

int ReportPortFailure(Session& session, const SerialError& failure, std::string_view extra) {
    std::string text =
        "koravin-cli: " + session.Call().port.name + ": " + session.Text().SerialFailure(failure);
    if (!extra.empty())
        text += std::string(extra) + "\n";
    session.Out().Message(text);
    return ExitStatus::PortFailed;
}

} // namespace koravin::cli
