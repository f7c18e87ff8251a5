#include "process_setup.h"

#include "cli_texts.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace koravin::cli {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return {argv + 1, argv + argc};
}

void PrepareProcess() {
    std::signal(SIGPIPE, SIG_IGN);
    // Linux lets a sleep run late by the timer slack (50 us a wait, a scan of 248 addresses 12 ms).
    // Threads started later inherit it.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

LanguageId SystemLanguage() {
    return LanguageOfEnvironment();
}

bool StdoutIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

} // namespace koravin::cli
