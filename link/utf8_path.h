#pragma once

#include <filesystem>
#include <string>

namespace koravin {

// Paths travel through the tool's layers below Qt as std::string in UTF-8 on every system (as
// the system hands them on POSIX). A std::filesystem::path made from a narrow string would take
// it in the system's code page on Windows: these two keep UTF-8 all the way.
inline std::filesystem::path PathOfUtf8(const std::string& utf8) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#else
    return std::filesystem::path(utf8);
#endif
}

inline std::string Utf8OfPath(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

// What joins a folder and a name in the paths the tool makes (the update log beside the
// firmware): the system's own separator.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

} // namespace koravin
