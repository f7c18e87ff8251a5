/*
 * Writes a new file under an exclusive, non-blocking flock, gathering writes in a 64 KiB buffer
 * that is handed to write() when it would overflow and on Close. Write has no effect until Create
 * succeeds. The first errno is kept in m_error, which stops every later write and is what Close
 * returns.
 */
#include "exclusive_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace koravin {

namespace {
constexpr std::size_t kBufferSize = 1 << 16;
} // namespace

ExclusiveFile::~ExclusiveFile() {
    Close();
}

int ExclusiveFile::Create(const std::string& path) {
    Close();
    m_error = 0;
    // Not O_TRUNC: a file that another holds locked must not be emptied.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    // Locking comes before truncating, so a file locked elsewhere fails here with its content
    // intact. LOCK_NB makes a held lock fail at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    m_fd = fd;
    m_buffer.reserve(kBufferSize);
    return 0;
}

void ExclusiveFile::Write(std::string_view bytes) {
    if (m_fd < 0 || m_error != 0)
        return;
    if (m_buffer.size() + bytes.size() > kBufferSize)
        Flush();
    if (bytes.size() >= kBufferSize) {
        m_buffer.append(bytes);
        Flush();
        return;
    }
    m_buffer.append(bytes);
}

void ExclusiveFile::Flush() {
    std::size_t written = 0;
    while (m_error == 0 && written < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + written, m_buffer.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            m_error = errno;
        else
            written += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
}

int ExclusiveFile::Close() {
    if (m_fd < 0)
        return m_error;
    Flush();
    if (::close(m_fd) != 0 && m_error == 0)
        m_error = errno;
    m_fd = -1;
    return m_error;
}

} // namespace koravin
