#pragma once

#include <chrono>
#include <string>

namespace koravin::cli {

// ISO 8601 in local time with milliseconds and the offset: 2026-03-03T14:03:22.125+01:00.
std::string IsoTime(std::chrono::system_clock::time_point time);
// The register list's time stamp with milliseconds, so that two readings in a second differ:
// local time "2026-03-03 14:03:22.125".
std::string ListTime(std::chrono::system_clock::time_point time);

} // namespace koravin::cli
