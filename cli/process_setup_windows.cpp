#include "process_setup.h"

#include "link/wait.h"

#include <io.h>
#include <windows.h>

namespace koravin::cli {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    // In the system's ANSI code page, as the tool's paths are (UTF-8 by the program's manifest).
    return {argv + 1, argv + argc};
}

void PrepareProcess() {
    // The texts are UTF-8 (German umlauts): the console shows them so.
    SetConsoleOutputCP(CP_UTF8);
    // The system timer's period of 1 ms for the waits between bus operations.
    WakeOnTime();
}

LanguageId SystemLanguage() {
    const LanguageId language = GetUserDefaultUILanguage();
    return PrimaryLanguageOf(language) == -1 ? kUsEnglish : language;
}

bool StdoutIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}

} // namespace koravin::cli
