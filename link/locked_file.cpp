// Files with no sharing on POSIX: an exclusive flock taken without waiting.
#include "locked_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koravin {

namespace {

int OpenFlags(LockedFile::Access access) {
    switch (access) {
    case LockedFile::Access::Read:
        return O_RDONLY;
    case LockedFile::Access::Write:
        return O_WRONLY | O_CREAT;
    case LockedFile::Access::Append:
        return O_WRONLY | O_CREAT | O_APPEND;
    case LockedFile::Access::WriteNew:
        return O_WRONLY | O_CREAT | O_EXCL;
    }
    return O_RDONLY;
}

} // namespace

LockedFile::~LockedFile() {
    Close();
}

int LockedFile::Open(const std::string& path, Access access, Rules rules) {
    Close();
    // Nonblocking, so that a pipe does not wait for its other end (a writer without a reader
    // fails with ENXIO instead); a terminal does not become the controlling one.
    const int flags = OpenFlags(access) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                      (rules.followLinks ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0)
        return errno;
    struct stat status {};
    int error = 0;
    if (::fstat(fd, &status) != 0)
        error = errno;
    else if (rules.plainOnly && S_ISDIR(status.st_mode))
        error = EISDIR;
    else if (rules.plainOnly && !S_ISREG(status.st_mode))
        error = EINVAL;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno;
    // From here on reads and writes wait as usual (they matter only for pipes and devices).
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        return error;
    }
    m_fd = fd;
    m_plain = S_ISREG(status.st_mode);
    m_size = m_plain ? static_cast<std::uint64_t>(status.st_size) : 0;
    return 0;
}

bool LockedFile::IsOpen() const noexcept {
    return m_fd >= 0;
}

int LockedFile::Read(char* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    if (m_fd < 0)
        return EBADF;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, size);
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return 0;
        }
        if (errno != EINTR)
            return errno;
    }
}

int LockedFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    if (m_fd < 0)
        return EBADF;
    while (got < size) {
        const ssize_t n = ::pread(m_fd, buffer + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break; // a file cut short meanwhile ends where it ends
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

int LockedFile::Write(std::string_view bytes, std::size_t& written) {
    written = 0;
    if (m_fd < 0)
        return EBADF;
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

int LockedFile::Truncate(std::uint64_t size) {
    if (m_fd < 0)
        return EBADF;
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0 ||
        ::lseek(m_fd, static_cast<off_t>(size), SEEK_SET) < 0)
        return errno;
    return 0;
}

int LockedFile::Sync() {
    if (m_fd < 0)
        return EBADF;
    return ::fdatasync(m_fd) == 0 ? 0 : errno;
}

bool LockedFile::Removed() const noexcept {
    struct stat status {};
    return m_fd >= 0 && ::fstat(m_fd, &status) == 0 && status.st_nlink == 0;
}

int LockedFile::Close() noexcept {
    if (m_fd < 0)
        return 0;
    // A close that a signal interrupted has closed the descriptor all the same.
    const int error = ::close(m_fd) != 0 && errno != EINTR ? errno : 0; // releases the lock
    m_fd = -1;
    m_plain = false;
    m_size = 0;
    return error;
}

} // namespace koravin
