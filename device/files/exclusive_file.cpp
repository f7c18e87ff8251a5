#include "exclusive_file.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koravin {

namespace {

constexpr std::size_t kBufferSize = 1 << 16;

int ReadToEnd(int fd, std::size_t expectedSize, std::string& contents) {
    std::size_t used = 0;
    try {
        // One read more than the size, so that a file still growing is read to its end too.
        contents.resize(expectedSize + kBufferSize);
        for (;;) {
            if (used == contents.size())
                contents.resize(contents.size() * 2);
            const ssize_t n = ::read(fd, contents.data() + used, contents.size() - used);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                const int error = errno;
                contents.clear();
                return error;
            }
            if (n == 0)
                break;
            used += static_cast<std::size_t>(n);
        }
    } catch (const std::bad_alloc&) {
        contents = std::string();
        return ENOMEM;
    }
    contents.resize(used);
    return 0;
}

} // namespace

ExclusiveFile::~ExclusiveFile() {
    Close();
}

int ExclusiveFile::Create(const std::string& path) {
    Close();
    m_error = 0;
    // Not O_TRUNC: a file that another holds locked must not be emptied. Non-blocking, so that
    // a pipe does not wait for a reader (without one it fails with ENXIO).
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    // Only a plain file is saved to: a pipe or a device takes the bytes somewhere else, or never.
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = EINVAL;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0)
        error = errno;
    if (error != 0) {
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

int ExclusiveFile::ReadAll(const std::string& path, std::string& contents) {
    contents.clear();
    // Non-blocking, so that opening a pipe does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (S_ISDIR(info.st_mode))
        error = EISDIR;
    else if (!S_ISREG(info.st_mode))
        error = EINVAL;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno;
    else
        error = ReadToEnd(fd, static_cast<std::size_t>(info.st_size), contents);
    ::close(fd);
    return error;
}

int ExclusiveFile::Close() {
    if (m_fd < 0)
        return m_error;
    Flush();
    // A file counts as saved once it is on the disk: a full disk or a lost network share may only
    // show when the data is written out.
    if (m_error == 0 && ::fdatasync(m_fd) != 0)
        m_error = errno;
    if (::close(m_fd) != 0 && m_error == 0)
        m_error = errno;
    m_fd = -1;
    return m_error;
}

} // namespace koravin
