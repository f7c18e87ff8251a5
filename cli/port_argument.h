#pragma once

#include "link/serial_port.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace koravin::cli {

// A port as the command line names it: COM<n> (1 to 254, any case) through the same COM map as
// the windows, or a serial device by its absolute path.
struct PortArgument {
    std::string name;   // as shown: "COM3" or "/dev/ttyUSB0"
    int comNumber = 0;  // 0 for a device path
    std::string device; // the device path, empty for a COM number
};

std::optional<PortArgument> ParsePortArgument(std::string_view text);

// The port for the name: for COM<n> the installed provider's, which goes through the COM map;
// for a device path a port that opens that device whatever COM number it is given.
std::unique_ptr<SerialPort> MakePort(const PortArgument& port);

// The COM number the update tool is told (it knows ports by number only): the port's own, or
// the number the COM map gives its device; none when no number stands for it.
std::optional<int> ComNumberForTool(const PortArgument& port);

} // namespace koravin::cli
