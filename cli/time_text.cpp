/*
 * Formats wall-clock time points as local-time text with milliseconds, either in ISO 8601 with the
 * UTC offset or in the register list's plainer form. Both functions first split the point into
 * whole seconds and a millisecond remainder, then let strftime format the seconds.
 */
#include "time_text.h"

#include <cstdio>
#include <ctime>

namespace koravin::cli {

namespace {
// Local time of the second the time point falls in (rounded down, also before 1970).
std::tm LocalTime(std::chrono::system_clock::time_point time, long long& milliseconds) {
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    long long seconds = sinceEpoch / 1000;
    milliseconds = sinceEpoch % 1000;
    // Division truncates toward zero, so before 1970 the remainder comes out negative. For
    // example, -1500 ms gives -1 s and -500, which is corrected to -2 s and 500.
    if (milliseconds < 0) {
        milliseconds += 1000;
        --seconds;
    }
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&whole, &local);
    return local;
}
} // namespace

std::string IsoTime(std::chrono::system_clock::time_point time) {
    long long milliseconds = 0;
    const std::tm local = LocalTime(time, milliseconds);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff holds seconds east of UTC. For example, -16200 gives -270 minutes, which is
    // printed as -04:30.
    const long offset = local.tm_gmtoff / 60; // minutes east of UTC
    const long size = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03lld%c%02ld:%02ld", stamp, milliseconds,
                  offset < 0 ? '-' : '+', size / 60, size % 60);
    return text;
}

std::string ListTime(std::chrono::system_clock::time_point time) {
    long long milliseconds = 0;
    const std::tm local = LocalTime(time, milliseconds);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char text[48];
    std::snprintf(text, sizeof text, "%s.%03lld", stamp, milliseconds);
    return text;
}

} // namespace koravin::cli
