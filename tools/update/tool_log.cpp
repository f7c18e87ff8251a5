#include "tool_log.h"

#include "link/wait.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koravin::update {

ToolLog::~ToolLog() {
    Close();
}

int ToolLog::Open(const std::string& path) {
    Close();
    // The log's name is known to the second, so another may have put a link there to have us
    // append to a file of theirs choosing: a link is refused (ELOOP), and so is anything but a
    // plain file, without waiting for a pipe's reader.
    const int fd = ::open(
        path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0)
        return errno;
    struct stat status {};
    int error = 0;
    if (::fstat(fd, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode))
        error = EINVAL;
    // Waits for nobody: a log that another holds is not ours to write.
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        return error;
    }
    m_fd = fd;
    return 0;
}

void ToolLog::Write(std::string_view message) {
    if (m_fd < 0)
        return;
    const std::string line = LogLine(message);
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(m_fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a log that cannot be written is not worth ending the update for
        written += static_cast<std::size_t>(n);
    }
}

void ToolLog::Close() {
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
    m_fd = -1;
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
