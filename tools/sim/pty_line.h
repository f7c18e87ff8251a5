#pragma once

#include "device.h"

#include <optional>

namespace koravin::sim {

// The line settings the program on the slave side of a pseudo-terminal has set, read through the
// master: the baud rate (any rate, through termios2), two stop bits and odd parity. A pty drops
// the parity-enable bit, so anything but odd reads as even (LineMatch::EvenSameAsNone). None if
// the master cannot be asked.
std::optional<LineSettings> ReadPtyLineSettings(int masterFd);

} // namespace koravin::sim
