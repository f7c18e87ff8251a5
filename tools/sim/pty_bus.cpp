#include "pty_bus.h"

#include "pty_line.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace koravin::sim {

namespace {

[[noreturn]] void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// A fresh slave echoes and translates line ends; a serial line does neither. The settings stay
// when the slave is closed, so the program that opens it finds a raw line, as on an adapter.
void MakeSlaveRaw(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        ThrowErrno("open pty slave");
    termios settings{};
    const bool ok = tcgetattr(fd, &settings) == 0 && (cfmakeraw(&settings), true) &&
                    cfsetspeed(&settings, B9600) == 0 && tcsetattr(fd, TCSANOW, &settings) == 0;
    const int error = errno;
    close(fd);
    if (!ok)
        throw std::system_error(error, std::generic_category(), "set up pty slave");
}

} // namespace

PtyBus::PtyBus(int comNumber, Bus& bus)
    : comNumber_(comNumber), master_(bus, comNumber, LineMatch::EvenSameAsNone) {
    masterFd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (masterFd_ < 0)
        ThrowErrno("posix_openpt");
    char name[128];
    if (grantpt(masterFd_) != 0 || unlockpt(masterFd_) != 0 ||
        ptsname_r(masterFd_, name, sizeof name) != 0) {
        const int error = errno;
        close(masterFd_);
        throw std::system_error(error, std::generic_category(), "pty slave");
    }
    slavePath_ = name;
    try {
        MakeSlaveRaw(slavePath_);
    } catch (...) {
        close(masterFd_);
        throw;
    }
}

PtyBus::~PtyBus() {
    close(masterFd_);
}

LineSettings PtyBus::CurrentLine() const {
    const auto line = ReadPtyLineSettings(masterFd_);
    return line && line->baudRate ? *line : LineSettings{};
}

void PtyBus::ReadRequests(SimTime now) {
    const LineSettings line = CurrentLine();
    std::uint8_t buffer[512];
    for (;;) {
        const ssize_t n = read(masterFd_, buffer, sizeof buffer);
        if (n <= 0)
            break; // EAGAIN: all read; EIO: the slave was closed
        master_.Heard(buffer, static_cast<std::size_t>(n), now, line);
    }
}

void PtyBus::Serve(SimTime now) {
    const ByteFrame arrived = master_.Serve(now, CurrentLine());
    if (!arrived.empty() && write(masterFd_, arrived.data(), arrived.size()) < 0) {
        // The line does not wait: bytes the slave cannot take now are lost, as they would be on
        // a serial port that nobody reads.
    }
}

std::optional<SimTime> PtyBus::NextDeadline() const {
    return master_.NextDeadline(CurrentLine().baudRate);
}

void PtyBus::HangUp() {
    master_.Clear();
}

} // namespace koravin::sim
