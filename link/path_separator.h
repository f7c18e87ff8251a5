#pragma once

namespace koravin {

// What joins a folder and a name in the paths the tool makes (the update log beside the
// firmware): the system's own separator.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

} // namespace koravin
