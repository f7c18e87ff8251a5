// The serial port over POSIX termios. Every termios detail sits in this file: one helper per
// setting, errno taken right after the failing call and carried by SerialError.
#include "serial_port.h"

#include "line_settings.h"
#include "port_map.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace koravin {

namespace {

[[noreturn]] void RaiseLastError() {
    throw SerialError(static_cast<std::uint32_t>(errno));
}

// Closes a descriptor on every way out of Open until the port takes it over.
class DescriptorGuard {
public:
    explicit DescriptorGuard(int fd) : m_fd(fd) {}
    DescriptorGuard(const DescriptorGuard&) = delete;
    DescriptorGuard& operator=(const DescriptorGuard&) = delete;
    ~DescriptorGuard() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

int OpenDeviceFile(const std::string& path) {
    // Nonblocking for the open itself, so that a modem line without carrier cannot block it.
    return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
}

// ---- UUCP lock files, as minicom and Qt's serial port take them ----

constexpr const char* kLockDirectory = "/var/lock";

// LCK..<device name>: the name below /dev/ with '/' turned into '_' (LCK..ttyUSB0, LCK..pts_3).
std::string LockFilePathOf(const std::string& devicePath) {
    std::string name = devicePath;
    if (char* resolved = ::realpath(devicePath.c_str(), nullptr)) {
        name = resolved;
        std::free(resolved);
    }
    if (name.starts_with("/dev/"))
        name.erase(0, 5);
    std::replace(name.begin(), name.end(), '/', '_');
    return std::string(kLockDirectory) + "/LCK.." + name;
}

// The process a lock file names: ASCII decimal (HDB UUCP; also the first line of Qt's lock
// files) or a 4-byte binary pid (old UUCP). 0 when the file is unreadable or names nobody.
pid_t LockOwnerOf(const std::string& lockPath) {
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    char text[64] = {};
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    // Four bytes that are not all digits, blanks or line breaks are a binary pid: a pid
    // (below 2^22) has zero high bytes, which no text lock file holds.
    const auto isText = [](char c) { return (c >= '0' && c <= '9') || c == ' ' || c == '\n'; };
    if (length == 4 && !std::all_of(text, text + 4, isText)) {
        std::int32_t binary = 0;
        std::memcpy(&binary, text, sizeof binary);
        return binary > 0 ? binary : 0;
    }
    if (length <= 0)
        return 0;
    const long pid = std::strtol(text, nullptr, 10);
    return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

bool IsProcessAlive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Another live process holds the lock. Our own pid does not count: the caller holds the
// device's flock, so no other port of this process can hold the lock file, and a file naming us
// was left by an earlier process that had our pid.
bool IsHeldByOther(pid_t owner) {
    return owner > 0 && owner != ::getpid() && IsProcessAlive(owner);
}

// Takes the device's lock file: written under a temporary name and linked into place, so no
// reader ever sees it half written. A stale one, whose process is gone, is taken over. Returns
// the lock file's path, or empty when the lock directory is missing or not writable (the port is
// then used without a lock file). Raises EBUSY when a live process holds it.
std::string AcquireLockFile(const std::string& devicePath) {
    const std::string lockPath = LockFilePathOf(devicePath);
    std::string temporary = std::string(kLockDirectory) + "/LTMP.XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    const bool written = ::fchmod(fd, 0644) == 0 && ::write(fd, text, length) == length;
    ::close(fd);
    std::string taken;
    for (int attempt = 0; written && attempt < 3; ++attempt) {
        if (::link(temporary.c_str(), lockPath.c_str()) == 0) {
            taken = lockPath;
            break;
        }
        if (errno != EEXIST)
            break; // a file system without hard links: go on without a lock file
        if (IsHeldByOther(LockOwnerOf(lockPath))) {
            ::unlink(temporary.c_str());
            throw SerialError(EBUSY);
        }
        ::unlink(lockPath.c_str()); // stale
    }
    ::unlink(temporary.c_str());
    return taken;
}

bool IsLockFileHeldByOther(const std::string& devicePath) {
    return IsHeldByOther(LockOwnerOf(LockFilePathOf(devicePath)));
}

// ---- termios settings ----

std::optional<speed_t> SpeedOf(std::uint32_t baudRate) {
    static constexpr std::pair<std::uint32_t, speed_t> kSpeeds[] = {
        {50, B50},           {75, B75},     {110, B110},   {134, B134},     {150, B150},
        {200, B200},         {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},
        {2400, B2400},       {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
#ifdef B57600
        {57600, B57600},
#endif
#ifdef B115200
        {115200, B115200},
#endif
#ifdef B230400
        {230400, B230400},
#endif
#ifdef B460800
        {460800, B460800},
#endif
#ifdef B500000
        {500000, B500000},
#endif
#ifdef B576000
        {576000, B576000},
#endif
#ifdef B921600
        {921600, B921600},
#endif
#ifdef B1000000
        {1000000, B1000000},
#endif
#ifdef B1152000
        {1152000, B1152000},
#endif
#ifdef B1500000
        {1500000, B1500000},
#endif
#ifdef B2000000
        {2000000, B2000000},
#endif
#ifdef B2500000
        {2500000, B2500000},
#endif
#ifdef B3000000
        {3000000, B3000000},
#endif
#ifdef B3500000
        {3500000, B3500000},
#endif
#ifdef B4000000
        {4000000, B4000000},
#endif
    };
    for (const auto& [rate, speed] : kSpeeds)
        if (rate == baudRate)
            return speed;
    return std::nullopt;
}

#ifdef CMSPAR
constexpr tcflag_t kStickParity = CMSPAR;
#else
constexpr tcflag_t kStickParity = 0;
#endif
constexpr tcflag_t kParityBits = PARENB | PARODD | kStickParity;

// An unknown code keeps the parity the driver reported.
void SetParity(termios& settings, int parity, const termios& reported) {
    tcflag_t bits = 0;
    switch (parity) {
    case ParityCode::Even:
        bits = PARENB;
        break;
    case ParityCode::Odd:
        bits = PARENB | PARODD;
        break;
    case ParityCode::None:
        bits = 0;
        break;
    case ParityCode::Mark:
        bits = PARENB | PARODD | kStickParity;
        break;
    case ParityCode::Space:
        bits = PARENB | kStickParity;
        break;
    default:
        bits = reported.c_cflag & kParityBits;
        break;
    }
    settings.c_cflag = (settings.c_cflag & ~kParityBits) | bits;
}

// POSIX has no one and a half stop bits; two is the nearest. An unknown code keeps the reported.
void SetStopBits(termios& settings, int stopBits, const termios& reported) {
    switch (stopBits) {
    case StopBitsCode::One:
        settings.c_cflag &= ~CSTOPB;
        break;
    case StopBitsCode::OneAndHalf:
    case StopBitsCode::Two:
        settings.c_cflag |= CSTOPB;
        break;
    default:
        settings.c_cflag = (settings.c_cflag & ~CSTOPB) | (reported.c_cflag & CSTOPB);
        break;
    }
}

void SwitchOffFlowControl(termios& settings) {
#ifdef CRTSCTS
    settings.c_cflag &= ~CRTSCTS;
#endif
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
}

// The line as the driver reports it back equals the request: speed and frame. A pseudo-terminal
// drops the parity-enable bit, so there it is left out of the comparison.
bool SameLine(const termios& requested, const termios& reported, bool isPseudoTerminal) {
    tcflag_t mask = CSIZE | CSTOPB | kParityBits;
    if (isPseudoTerminal)
        mask &= ~static_cast<tcflag_t>(PARENB);
    else if (!(requested.c_cflag & PARENB))
        mask &= ~static_cast<tcflag_t>(PARODD | kStickParity);
    return (requested.c_cflag & mask) == (reported.c_cflag & mask) &&
           cfgetospeed(&requested) == cfgetospeed(&reported);
}

// A pseudo-terminal's slave side is told by its device number: the Unix98 pty slaves have the
// majors 136..143 (UNIX98_PTY_SLAVE_MAJOR and the seven after it), the legacy BSD pty slaves
// (/dev/ttyp*) major 3. Real serial drivers never use these.
bool IsPseudoTerminal(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode))
        return false;
#ifdef __linux__
    const unsigned deviceMajor = major(status.st_rdev);
    return (deviceMajor >= 136 && deviceMajor <= 143) || deviceMajor == 3;
#else
    return false;
#endif
}

void WaitUntilWritable(int fd) {
    pollfd request{fd, POLLOUT, 0};
    while (::poll(&request, 1, -1) < 0)
        if (errno != EINTR)
            RaiseLastError();
}

} // namespace

bool SerialError::GetErrorMessage(char* buffer, unsigned maxLength, unsigned* helpContext) const {
    if (helpContext)
        *helpContext = 0;
    std::string text;
    if (m_failure.problem != PortProblem::None) {
        text = EnglishTextOf(m_failure, m_errorCode);
    } else {
        text = SystemMessageOf(m_errorCode);
        if (!text.empty())
            text += '\n'; // the system's texts end with a line break
    }
    if (maxLength > 0) {
        const std::size_t length = std::min<std::size_t>(text.size(), maxLength - 1);
        std::memcpy(buffer, text.data(), length);
        buffer[length] = '\0';
    }
    return !text.empty();
}

bool SerialError::PortVanished() const noexcept {
    switch (m_failure.problem) {
    case PortProblem::HostNotFound:
    case PortProblem::Unreachable:
    case PortProblem::ConnectionLost:
        return true;
    case PortProblem::BadEntry:
    case PortProblem::NotRfc2217:
    case PortProblem::NoAnswer:
    case PortProblem::SettingRefused:
    case PortProblem::NotModbusTcp:
    case PortProblem::RequestsOnly:
    case PortProblem::ServerSaid:
    case PortProblem::Flooding:
        return false;
    case PortProblem::None:
        break;
    }
    return m_errorCode == EIO || m_errorCode == ENXIO || m_errorCode == ENODEV ||
           m_errorCode == ENOENT;
}

std::string SerialError::GetErrorText() const {
    std::array<char, 4096> buffer{};
    GetErrorMessage(buffer.data(), static_cast<unsigned>(buffer.size()));
    return buffer.data();
}

SerialPort::~SerialPort() {
    Close();
}

void SerialPort::Open(int portNumber, std::uint32_t baudRate, int parity, int stopBits) {
    Close(); // a port opened twice must not leak what it held
    const std::optional<std::string> path = DevicePathOfCom(portNumber);
    if (!path)
        throw SerialError(ENOENT);
    OpenDevice(*path, baudRate, parity, stopBits);
}

void SerialPort::OpenDevice(const std::string& devicePath, std::uint32_t baudRate, int parity,
                            int stopBits) {
    Close();
    DescriptorGuard device(OpenDeviceFile(devicePath));
    if (device.Get() < 0)
        RaiseLastError();
    // Exclusive three ways, so that every kind of serial tool sees the port as busy and we see
    // theirs: flock, the UUCP lock file, and the terminal's exclusive mode.
    if (::flock(device.Get(), LOCK_EX | LOCK_NB) != 0)
        throw SerialError(errno == EWOULDBLOCK ? EBUSY : static_cast<std::uint32_t>(errno));
    std::string lockFile = AcquireLockFile(devicePath);
    const int flags = ::fcntl(device.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(device.Get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int error = errno;
        if (!lockFile.empty())
            ::unlink(lockFile.c_str());
        throw SerialError(static_cast<std::uint32_t>(error));
    }
    ::ioctl(device.Get(), TIOCEXCL); // fails only on a non-terminal, which tcgetattr reports

    m_fd = device.Release();
    m_lockFile = std::move(lockFile);
    m_isPseudoTerminal = IsPseudoTerminal(m_fd);
    ApplyLineSettings(baudRate, parity, stopBits);
}

void SerialPort::ApplyLineSettings(std::uint32_t baudRate, int parity, int stopBits) {
    termios reported{};
    if (::tcgetattr(m_fd, &reported) != 0)
        RaiseLastError();
    const std::optional<speed_t> speed = SpeedOf(baudRate);
    if (!speed)
        throw SerialError(EINVAL); // as a driver refuses a rate it cannot run

    termios requested = reported;
    ::cfmakeraw(&requested); // 8 data bits, no character processing
    requested.c_cflag |= CLOCAL | CREAD;
    SetParity(requested, parity, reported);
    SetStopBits(requested, stopBits, reported);
    SwitchOffFlowControl(requested);
    // A read returns what is there at once; ReadByte is only called for waiting bytes.
    requested.c_cc[VMIN] = 0;
    requested.c_cc[VTIME] = 0;
    if (::cfsetispeed(&requested, *speed) != 0 || ::cfsetospeed(&requested, *speed) != 0)
        throw SerialError(EINVAL);

    termios applied{};
    if (::tcsetattr(m_fd, TCSANOW, &requested) != 0) {
        // A pseudo-terminal refuses a change that only concerns parity, which it cannot keep:
        // that counts as done when everything else reads back as requested.
        const int error = errno;
        if (!(error == EINVAL && m_isPseudoTerminal && ::tcgetattr(m_fd, &applied) == 0 &&
              SameLine(requested, applied, true)))
            throw SerialError(static_cast<std::uint32_t>(error));
        return;
    }
    // tcsetattr succeeds when any part was taken; a driver that replaced the rate or the frame
    // must not be reported as success.
    if (::tcgetattr(m_fd, &applied) != 0)
        RaiseLastError();
    if (!SameLine(requested, applied, m_isPseudoTerminal))
        throw SerialError(EINVAL);
}

void SerialPort::Close() noexcept {
    if (m_fd < 0)
        return;
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd); // also releases the flock
    m_fd = -1;
    if (!m_lockFile.empty()) {
        if (LockOwnerOf(m_lockFile) == ::getpid())
            ::unlink(m_lockFile.c_str());
        m_lockFile.clear();
    }
    m_isPseudoTerminal = false;
}

bool SerialPort::IsOpen() const noexcept {
    return m_fd >= 0;
}

void SerialPort::RaiseIfClosed() const {
    if (m_fd < 0)
        throw SerialError(EBADF);
}

void SerialPort::Write(const ByteFrame& frame) {
    RaiseIfClosed();
    std::size_t written = 0;
    while (written < frame.size()) {
        const ssize_t count = ::write(m_fd, frame.data() + written, frame.size() - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
        } else if (count == 0) {
            throw SerialError(EIO);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            WaitUntilWritable(m_fd);
        } else if (errno != EINTR) {
            RaiseLastError();
        }
    }
}

void SerialPort::PurgeInput() {
    RaiseIfClosed();
    if (::tcflush(m_fd, TCIFLUSH) != 0)
        RaiseLastError();
}

std::uint32_t SerialPort::GetInputQueueLength() {
    RaiseIfClosed();
    // The driver hands received bytes to the line discipline from a kernel worker; FIONREAD counts
    // only what that worker has passed on, so on a busy PC a reply that arrived in time could still
    // be counted as none. A poll waits for the hand-over to finish first.
    pollfd pending{m_fd, POLLIN, 0};
    while (::poll(&pending, 1, 0) < 0 && errno == EINTR) {
    }
    int waiting = 0;
    if (::ioctl(m_fd, FIONREAD, &waiting) != 0)
        RaiseLastError();
    return waiting > 0 ? static_cast<std::uint32_t>(waiting) : 0;
}

std::uint8_t SerialPort::ReadByte() {
    RaiseIfClosed();
    for (;;) {
        std::uint8_t byte = 0;
        const ssize_t count = ::read(m_fd, &byte, 1);
        if (count == 1)
            return byte;
        if (count == 0)
            throw SerialError(EIO); // nothing there although the queue said so: hung up
        if (errno != EINTR)
            RaiseLastError();
    }
}

bool SerialPort::CanOpen(const std::string& devicePath) noexcept {
    const int fd = OpenDeviceFile(devicePath);
    if (fd < 0)
        return false;
    // A shared flock only fails where another holds it exclusively, and leaves no trace.
    const bool free = ::isatty(fd) && ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return free && !IsLockFileHeldByOther(devicePath);
}

} // namespace koravin
