// Starting the update tool on Windows: CreateProcessW with a command line that the program's
// runtime splits back into exactly the arguments given.
#include "program_start.h"

#include "link/port_failure.h"
#include "link/windows_text.h"

#include <windows.h>

namespace koravin {

namespace {

constexpr std::size_t kLongestErrorText = 255;

// Whether a value must stand in double quotes: anything but letters and digits (a path, a
// blank, a quote), and the empty one.
bool NeedsQuotes(std::wstring_view value) {
    return value.empty() ||
           value.find_first_not_of(
               L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") !=
               std::wstring_view::npos;
}

// value in double quotes as the C runtime's argument splitting takes it back: backslashes are
// doubled where a quote follows them (also the closing one), a quote in the value is escaped.
void AppendQuoted(std::wstring& line, std::wstring_view value) {
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : value) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// An argument as the update tool's command line writes it: "-name=value" with a value that is
// not a plain word in double quotes (-log="D:\fw\x.log"), anything else whole in quotes where
// it needs them.
void AppendArgument(std::wstring& line, std::wstring_view argument) {
    line += L' ';
    const std::size_t equals = argument.find(L'=');
    if (argument.starts_with(L'-') && equals != std::wstring_view::npos &&
        argument.substr(0, equals).find_first_of(L" \t\"") == std::wstring_view::npos) {
        const std::wstring_view value = argument.substr(equals + 1);
        line += argument.substr(0, equals + 1);
        if (NeedsQuotes(value))
            AppendQuoted(line, value);
        else
            line += value;
        return;
    }
    if (argument.empty() || argument.find_first_of(L" \t\n\v\"") != std::wstring_view::npos)
        AppendQuoted(line, argument);
    else
        line += argument;
}

ProgramStart Refused(DWORD error) {
    std::string text = SystemMessageOf(error);
    if (text.size() > kLongestErrorText)
        text.resize(kLongestErrorText);
    return {false, std::move(text)};
}

} // namespace

ProgramStart StartProgramDetached(const ProgramCommand& command) {
    const std::wstring program = WideOfPath(command.program);
    // The program's own name first, always in quotes (a path holds no quote on Windows).
    std::wstring line = L"\"" + program + L"\"";
    for (const std::string& argument : command.arguments)
        AppendArgument(line, WideOfPath(argument));
    const std::wstring folder = WideOfPath(command.workingDirectory);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // A window of its own, none of the tool's handles, not waited for.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process))
        return Refused(GetLastError());
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {true, {}};
}

} // namespace koravin
