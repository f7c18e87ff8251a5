#pragma once

#include "port_argument.h"

#include "link/serial_port.h"

#include <memory>
#include <optional>
#include <string>

namespace koravin::cli {

// The command line and terminals (POSIX): a port that is the terminal the command line runs on
// cannot be a bus, and a terminal that serves as a port gets its settings back.

// The device a local port opens (a COM number through the COM map); none for a URL.
std::optional<std::string> DevicePathOf(const PortArgument& port);

// Whether the device is the terminal of this session: /dev/tty, or the terminal of stdin, stdout
// or stderr by any of its names.
bool IsOwnTerminal(const std::string& devicePath);

// The port, which gives the device its line settings back as they were before it was opened
// first, whenever it is closed (also when the engine ends on a signal).
std::unique_ptr<SerialPort> RestoringTerminalSettings(std::unique_ptr<SerialPort> port,
                                                      std::string devicePath);

} // namespace koravin::cli
