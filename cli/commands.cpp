/*
 * Sends the invocation's command to its runner and returns that runner's exit status. A command
 * value outside the listed cases gives ExitStatus::Other.
 */
#include "commands.h"

#include "exit_status.h"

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

} // namespace koravin::cli
