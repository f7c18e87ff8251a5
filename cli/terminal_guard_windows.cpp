// The command line and its console on Windows: a console is never a COM port, and a COM port
// keeps no settings beyond its handle that the tool would have to give back.
#include "terminal_guard.h"

#include "link/port_map.h"

namespace koravin::cli {

std::optional<std::string> DevicePathOf(const PortArgument& port) {
    if (!port.device.empty())
        return port.device;
    if (port.comNumber != 0)
        return DevicePathOfCom(port.comNumber);
    return std::nullopt;
}

bool IsOwnTerminal(const std::string&) {
    return false;
}

std::unique_ptr<SerialPort> RestoringTerminalSettings(std::unique_ptr<SerialPort> port,
                                                      std::string) {
    return port;
}

} // namespace koravin::cli
