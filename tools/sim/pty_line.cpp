// termios2 lives in the kernel's headers, which clash with <termios.h>: this file uses only them.
#include "pty_line.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace koravin::sim {

std::optional<LineSettings> ReadPtyLineSettings(int masterFd) {
    struct termios2 settings {};
    if (ioctl(masterFd, TCGETS2, &settings) != 0)
        return std::nullopt;
    LineSettings line;
    line.baudRate = settings.c_ospeed;
    line.parity = (settings.c_cflag & PARODD) ? ParityCode::Odd : ParityCode::Even;
    line.stopBits = (settings.c_cflag & CSTOPB) ? StopBitsCode::Two : StopBitsCode::One;
    return line;
}

} // namespace koravin::sim
