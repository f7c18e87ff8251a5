#pragma once

// Windows only: the tool's strings are UTF-8, the system's wide ones UTF-16.

#include <cstdint>
#include <string>

namespace koravin {

std::wstring WideOf(const std::string& utf8);
std::string Utf8Of(const std::wstring& wide);
std::string Utf8Of(const wchar_t* wide, std::size_t length);

// The errno value that stands for a system error code of a file operation, so that one table
// makes the file-error categories on every system (bus/file_error_cause.h).
int ErrnoOfFileError(std::uint32_t systemCode) noexcept;

} // namespace koravin
