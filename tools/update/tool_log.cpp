#include "tool_log.h"

#include "link/wait.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace koravin::update {

ToolLog::~ToolLog() {
    Close();
}

int ToolLog::Open(const std::string& path) {
    // The log's name is known to the second, so another may have put a link there to have us
    // append to a file of theirs choosing: a link is refused (ELOOP), and so is anything but a
    // plain file, without waiting for a pipe's reader. A log that another holds is not ours to
    // write.
    return m_file.Open(path, LockedFile::Access::Append, {.plainOnly = true, .followLinks = false});
}

void ToolLog::Write(std::string_view message) {
    // A log that cannot be written is not worth ending the update for.
    std::size_t written = 0;
    m_file.Write(LogLine(message), written);
}

void ToolLog::Close() {
    m_file.Close();
}

std::string LogLine(std::string_view message) {
    using namespace std::chrono;
    const auto now = Now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    std::string line = stamp;
    line += " ezbl_comm: ";
    line += message;
    line += "\r\n";
    return line;
}

} // namespace koravin::update
