#pragma once

// Windows only. The tool's texts are UTF-8; its paths are narrow strings in the system's ANSI code
// page, as the C runtime, std::filesystem and Qt's QFile::encodeName have them (the programs'
// manifests ask for UTF-8 as that code page); the system's wide strings are UTF-16.

#include <cstdint>
#include <string>

namespace koravin {

std::wstring WideOfPath(const std::string& path);
std::string PathOfWide(const std::wstring& wide);
std::string Utf8Of(const wchar_t* wide, std::size_t length);

// The errno value that stands for a system error code of a file operation, so that one table
// makes the file-error categories on every system (bus/file_error_cause.h).
int ErrnoOfFileError(std::uint32_t systemCode) noexcept;

} // namespace koravin
