#include "capture_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koravin {

CaptureFile::~CaptureFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

int CaptureFile::Create(const std::string& path, bool newOnly) {
    if (m_fd >= 0)
        Close();
    // Not emptied yet: a file that another program holds keeps its content. Nonblocking, so
    // that a pipe without a reader is refused (ENXIO) instead of waited for.
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (newOnly ? O_EXCL : 0);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0)
        return errno;
    struct stat status {};
    int error = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &status) != 0)
        error = errno;
    const bool plain = S_ISREG(status.st_mode);
    if (error == 0 && plain && ::ftruncate(fd, 0) != 0)
        error = errno;
    if (error == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        return error;
    }
    m_fd = fd;
    m_size = 0;
    m_plain = plain;
    return 0;
}

int CaptureFile::Append(std::string_view bytes) {
    if (m_fd < 0)
        return EBADF;
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        m_size += static_cast<std::uint64_t>(written);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int CaptureFile::TruncateTo(std::uint64_t size) {
    if (m_fd < 0)
        return EBADF;
    if (!m_plain || size >= m_size)
        return 0;
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0 ||
        ::lseek(m_fd, static_cast<off_t>(size), SEEK_SET) < 0)
        return errno;
    m_size = size;
    return 0;
}

bool CaptureFile::Removed() const {
    struct stat status {};
    return m_fd >= 0 && m_plain && ::fstat(m_fd, &status) == 0 && status.st_nlink == 0;
}

int CaptureFile::Close() {
    if (m_fd < 0)
        return 0;
    int error = 0;
    if (m_plain && ::fsync(m_fd) != 0)
        error = errno;
    if (::close(m_fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    m_fd = -1;
    return error;
}

} // namespace koravin
