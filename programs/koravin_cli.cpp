// koravin-cli: the bus work of KORAVIN Modbus without a window (scan, extended scan, identify,
// read, write settings, restart, update), for scripts, test benches and cron jobs.
#include "cli/cli_texts.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/process_setup.h"
#include "cli/session.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace koravin::cli;
    PrepareProcess();
    try {
        const std::vector<std::string> arguments = CommandLineArguments(argc, argv);
        auto verdict = ParseCommandLine(arguments, StdoutIsTerminal(), SystemLanguage());
        if (const auto* early = std::get_if<EarlyExit>(&verdict)) {
            std::fputs(early->text.c_str(), early->status == ExitStatus::Success ? stdout : stderr);
            return early->status;
        }
        Session session(std::get<Invocation>(verdict));
        if (const int failed = session.Prepare())
            return failed;
        return session.End(RunCommand(session));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "koravin-cli: %s\n", failure.what());
        return ExitStatus::Other;
    }
}
