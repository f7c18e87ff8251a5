#pragma once

#include "link/port_name.h"
#include "link/serial_port.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace koravin::cli {

// A port as the command line names it (link/port_name.h): COM<n> (1 to 254, any case) through the
// same COM map as the windows, a serial device by its path (a relative one is taken from the
// working folder), or a port on the network (rfc2217://host:port, tcp://host:port, each with an
// optional ?latency=MS).
struct PortArgument {
    std::string name;   // as shown: "COM3", "/dev/ttyUSB0", "rfc2217://plant-gw:4001"
    int comNumber = 0;  // 0 for a device path or a URL
    std::string device; // the device path, empty for a COM number or a URL
    PortName parsed;
};

// The port, or why the text names none: the parser's reason for a URL, empty otherwise.
std::variant<PortArgument, std::string> ParsePortArgument(std::string_view text);

// The port for the name: for COM<n> the installed provider's, which goes through the COM map;
// for a device path or a URL a port bound to it, whatever COM number it is given. extraWait is
// added to every fixed wait after a request, beside a URL's latency.
std::unique_ptr<SerialPort> MakePort(const PortArgument& port, std::chrono::milliseconds extraWait);

// The COM number the update tool is told (it knows ports by number only): the port's own, or
// the number the COM map gives its device; none when no number stands for it (a URL).
std::optional<int> ComNumberForTool(const PortArgument& port);

} // namespace koravin::cli
