// Which serial failures deserve a hint on Windows. A port that another program holds is refused
// with "access denied": Windows has no group that a user must join for serial ports, so that
// code gets no hint.
#include "serial_error_hint.h"

#include <windows.h>

namespace koravin {

namespace {

// The codes of a port that was there and went away while in use: a USB adapter pulled.
bool Vanished(std::uint32_t errorCode) {
    switch (errorCode) {
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_IO_DEVICE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case 433: // ERROR_NO_SUCH_DEVICE
        return true;
    default:
        return false;
    }
}

} // namespace

bool PortVanishedCode(std::uint32_t errorCode) noexcept {
    return Vanished(errorCode) || errorCode == ERROR_FILE_NOT_FOUND;
}

int SerialErrorHintText(std::uint32_t errorCode) noexcept {
    if (Vanished(errorCode))
        return 10361;
    if (errorCode == ERROR_FILE_NOT_FOUND)
        return 10362;
    return 0;
}

} // namespace koravin
