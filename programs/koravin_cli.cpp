// koravin-cli: the bus work of KORAVIN Modbus without a window (scan, extended scan, identify,
// read, write settings, restart, update), for scripts, test benches and cron jobs.
#include "cli/cli_texts.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/session.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    using namespace koravin::cli;
    // A stdout that goes away (a pipe to head) shows as a failed write, which ends the run
    // quietly, instead of killing the program in the middle of a transaction.
    std::signal(SIGPIPE, SIG_IGN);
    // The fixed waits pace the bus: the system may not stretch them by its default timer slack
    // (50 us a wait, a scan of 248 addresses 12 ms). Threads started later inherit it.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        auto verdict =
            ParseCommandLine(arguments, isatty(STDOUT_FILENO) == 1, LanguageOfEnvironment());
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
