#pragma once

#include <chrono>
#include <ctime>

namespace koravin {

// Minutes east of UTC of a local time (localtime_r's result for `time`): the broken-down local
// time read as if it were UTC, less the time itself. Not every system's std::tm carries the
// offset (tm_gmtoff), and this gives the same on all.
inline long UtcOffsetMinutes(std::time_t time, const std::tm& local) {
    using namespace std::chrono;
    const sys_days day{year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                       static_cast<unsigned>(local.tm_mday)};
    const auto asUtc = day + hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec};
    const auto offset = asUtc - system_clock::from_time_t(time);
    return static_cast<long>(round<minutes>(offset).count());
}

} // namespace koravin
