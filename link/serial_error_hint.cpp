/*
 * Maps POSIX error codes to whether a local port went away and to the number of the hint text
 * shown with the failure.
 */
#include "serial_error_hint.h"

#include <cerrno>

namespace koravin {

bool PortVanishedCode(std::uint32_t errorCode) noexcept {
    return errorCode == EIO || errorCode == ENXIO || errorCode == ENODEV || errorCode == ENOENT;
}

int SerialErrorHintText(std::uint32_t errorCode) noexcept {
    switch (errorCode) {
    case EACCES:
    case EPERM:
        return 10360;
    case EIO:
    case ENXIO:
    case ENODEV:
        return 10361;
    case ENOENT:
        return 10362;
    default:
        return 0;
    }
}

} // namespace koravin
