#include "process_setup.h"

#include "link/wait.h"
#include "link/windows_text.h"

#include <io.h>
#include <windows.h>

#include <shellapi.h>

namespace koravin::cli {

std::vector<std::string> CommandLineArguments(int /*argc*/, char** /*argv*/) {
    // The narrow argv is in the system's code page, which cannot hold every path: the wide
    // command line, split as the C runtime splits it, in UTF-8.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide && i < count; ++i)
        arguments.push_back(Utf8Of(wide[i]));
    LocalFree(wide);
    return arguments;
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
