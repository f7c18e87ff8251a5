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

PtyBus::PtyBus(int comNumber, Bus::Clock clock) : comNumber_(comNumber), bus_(std::move(clock)) {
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

std::uint32_t PtyBus::CurrentBaudRate() const {
    const auto line = ReadPtyLineSettings(masterFd_);
    return line && line->baudRate ? line->baudRate : 9600;
}

void PtyBus::ReadRequests(SimTime now) {
    const std::uint32_t baud = CurrentBaudRate();
    std::uint8_t buffer[512];
    for (;;) {
        const ssize_t n = read(masterFd_, buffer, sizeof buffer);
        if (n <= 0)
            break; // EAGAIN: all read; EIO: the slave was closed
        for (const FramedRequest& request :
             framer_.Feed(buffer, static_cast<std::size_t>(n), now, baud)) {
            if (const auto line = ReadPtyLineSettings(masterFd_))
                Answer(request, *line);
        }
    }
}

void PtyBus::Answer(const FramedRequest& request, const LineSettings& line) {
    // A pty has no wire time: the request is taken to start when its first byte came, unless its
    // bytes came slower than the line would carry them.
    const SimTime characterTime = CharacterTime(line.baudRate);
    const SimTime wireTime = characterTime * static_cast<std::int64_t>(request.bytes.size());
    const SimTime start = std::max(request.firstByte, request.lastByte - wireTime);
    if (log_)
        log_(comNumber_, '<', request.bytes, start);
    for (const Transmission& reply :
         bus_.Transmit(request.bytes, line, start, LineMatch::EvenSameAsNone)) {
        if (log_)
            log_(comNumber_, '>', reply.bytes, reply.start);
        line_.Add(reply);
    }
}

void PtyBus::Serve(SimTime now) {
    if (const auto request = framer_.Flush(now, CurrentBaudRate())) {
        if (const auto line = ReadPtyLineSettings(masterFd_))
            Answer(*request, *line);
    }
    ByteFrame arrived;
    while (const auto byte = line_.Take(now))
        arrived.push_back(*byte);
    if (!arrived.empty() && write(masterFd_, arrived.data(), arrived.size()) < 0) {
        // The line does not wait: bytes the slave cannot take now are lost, as they would be on
        // a serial port that nobody reads.
    }
}

std::optional<SimTime> PtyBus::NextDeadline() const {
    const auto silence = framer_.SilenceDeadline(CurrentBaudRate());
    const auto arrival = line_.NextArrival();
    if (silence && arrival)
        return std::min(*silence, *arrival);
    return silence ? silence : arrival;
}

void PtyBus::HangUp() {
    framer_.Clear();
    line_.Clear();
}

} // namespace koravin::sim
