#pragma once

#include <cstdint>

namespace koravin {

// The text number of the hint that follows a serial failure's system message where the
// technician can act: for a port the user may not open (EACCES, EPERM) the dialout group; for a
// port that vanished while in use (EIO, ENXIO, ENODEV: an adapter pulled) the adapter, and that
// the same COM number works again once it is back; for a port that is not there to open (ENOENT)
// the adapter. 0 when there is no hint.
int SerialErrorHintText(std::uint32_t errorCode) noexcept;

// Whether a local port's error code says that the port went away while in use (an adapter
// pulled) or is not there to open.
bool PortVanishedCode(std::uint32_t errorCode) noexcept;

} // namespace koravin
