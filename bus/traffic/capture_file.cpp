/*
 * Implements CaptureFile on a raw POSIX descriptor. Create opens and locks the file with flock;
 * for a regular file it also empties it and switches it to blocking writes, while a pipe or device
 * stays nonblocking. AppendSome writes until the descriptor refuses, and Append alternates it with
 * WaitForRoom. WaitForRoom polls the descriptor together with the read end of a pipe that
 * Interrupt writes to. m_size counts the bytes written since Create so that TruncateTo can cut a
 * plain file back.
 */
#include "capture_file.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koravin {

namespace {

// write() with SIGPIPE held back on the calling thread: a pipe whose reader has gone makes the
// kernel send the writing thread SIGPIPE, whose default ends the whole program. Blocked, it stays
// pending on this thread and is taken away here, and the write fails with EPIPE.
ssize_t WriteWithoutSigpipe(int fd, const void* data, std::size_t size) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    // The previous mask is kept so that it can be restored exactly.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = ::write(fd, data, size);
    // Saved because sigtimedwait and pthread_sigmask may overwrite errno before it is returned.
    const int error = errno;
    // Only when SIGPIPE was not already blocked before the call: a signal that the caller itself
    // blocks is left pending for the caller.
    if (written < 0 && error == EPIPE && !sigismember(&previous, SIGPIPE)) {
        // A zero timeout makes sigtimedwait only take what is pending, never wait.
        const timespec now{};
        while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

} // namespace

CaptureFile::CaptureFile() {
    int ends[2];
    // If pipe2 fails, both ends stay -1: WaitForRoom then polls only the file, and Interrupt does
    // nothing. Nonblocking ends keep Interrupt from blocking and let the drain loop stop once the
    // pipe is empty.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_interruptRead = ends[0];
        m_interruptWrite = ends[1];
    }
}

CaptureFile::~CaptureFile() {
    if (m_fd >= 0)
        ::close(m_fd);
    for (const int fd : {m_interruptRead, m_interruptWrite})
        if (fd >= 0)
            ::close(fd);
}

int CaptureFile::Create(const std::string& path, bool newOnly) {
    if (m_fd >= 0)
        Close();
    // Not emptied yet: a file that another program holds keeps its content. Nonblocking, so
    // that a FIFO without a reader is refused (ENXIO) instead of waited for; a pipe or device
    // stays so.
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (newOnly ? O_EXCL : 0);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0)
        return errno;
    struct stat status {};
    int error = 0;
    // With LOCK_NB, a lock that another process holds fails at once with EWOULDBLOCK.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &status) != 0)
        error = errno;
    const bool plain = S_ISREG(status.st_mode);
    // Emptied only after the lock is held, so a locked file keeps its content.
    if (error == 0 && plain && ::ftruncate(fd, 0) != 0)
        error = errno;
    if (error == 0 && plain && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    // On any failure the new descriptor is closed and the object stays closed.
    if (error != 0) {
        ::close(fd);
        return error;
    }
    m_fd = fd;
    m_size = 0;
    m_plain = plain;
    return 0;
}

int CaptureFile::AppendSome(std::string_view& bytes) {
    if (m_fd < 0)
        return EBADF;
    while (!bytes.empty()) {
        // A regular file raises no SIGPIPE, so it skips the signal handling.
        const ssize_t written = m_plain ? ::write(m_fd, bytes.data(), bytes.size())
                                        : WriteWithoutSigpipe(m_fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            // EWOULDBLOCK is mapped to EAGAIN so that callers test only one value.
            return errno == EWOULDBLOCK ? EAGAIN : errno;
        }
        // After a partial write, the loop goes on with the rest.
        m_size += static_cast<std::uint64_t>(written);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int CaptureFile::Append(std::string_view bytes,
                        std::optional<std::chrono::milliseconds> stallLimit) {
    for (;;) {
        int error = AppendSome(bytes);
        if (error != EAGAIN)
            return error;
        // By the time EINTR comes back, the wake bytes have been drained, so the retry waits
        // afresh.
        do
            error = WaitForRoom(stallLimit);
        while (error == EINTR); // an interrupt is not asked for here
        // stallLimit applies to each wait on its own, so a slow but steady reader never times out.
        if (error == EAGAIN)
            return ETIMEDOUT;
        if (error != 0)
            return error;
    }
}

int CaptureFile::WaitForRoom(std::optional<std::chrono::milliseconds> timeout) {
    if (m_fd < 0)
        return EBADF;
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so poll calls retried after a signal do not extend it.
    const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    for (;;) {
        pollfd watched[] = {{m_fd, POLLOUT, 0}, {m_interruptRead, POLLIN, 0}};
        int wait = -1;
        if (timeout) {
            // Rounded up so that, for example, 0.3 ms left waits 1 ms instead of spinning with 0;
            // clamped to 0 once the deadline has passed.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        const int ready = ::poll(watched, m_interruptRead >= 0 ? 2 : 1, wait);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // The interrupt is checked before room, and every pending wake byte is drained, so several
        // Interrupt calls end one wait.
        if (watched[1].revents & POLLIN) {
            char drained[64];
            while (::read(m_interruptRead, drained, sizeof drained) > 0) {
            }
            return EINTR;
        }
        // A pipe's write end reports an error once no reader is left.
        if (watched[0].revents & POLLERR)
            return EPIPE;
        // POLLHUP counts as room: the next write then reports the failure itself.
        if (watched[0].revents & (POLLOUT | POLLHUP))
            return 0;
        if (ready == 0 || Clock::now() >= deadline)
            return EAGAIN;
    }
}

void CaptureFile::Interrupt() {
    if (m_interruptWrite >= 0) {
        // A failed write is ignored: a full pipe already holds a wake byte.
        const char wake = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_interruptWrite, &wake, 1);
    }
}

int CaptureFile::TruncateTo(std::uint64_t size) {
    if (m_fd < 0)
        return EBADF;
    // For a pipe or device, and for any size not below m_size, this returns success without
    // changing anything.
    if (!m_plain || size >= m_size)
        return 0;
    // The file is not opened with O_APPEND, so without the lseek the next write would land past
    // the new end and leave a hole.
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0 ||
        ::lseek(m_fd, static_cast<off_t>(size), SEEK_SET) < 0)
        return errno;
    m_size = size;
    return 0;
}

bool CaptureFile::Removed() const {
    struct stat status {};
    // A link count of 0 means no name is left. Only a plain file is checked.
    return m_fd >= 0 && m_plain && ::fstat(m_fd, &status) == 0 && status.st_nlink == 0;
}

int CaptureFile::Close() {
    if (m_fd < 0)
        return 0;
    int error = 0;
    // An fsync error is reported in preference to a close error.
    if (m_plain && ::fsync(m_fd) != 0)
        error = errno;
    // EINTR from close is not reported, and the descriptor counts as closed either way.
    if (::close(m_fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    m_fd = -1;
    return error;
}

} // namespace koravin
