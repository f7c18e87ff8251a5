#pragma once

#include "port_provider.h"

#include <optional>
#include <string>
#include <vector>

namespace koravin {

constexpr int kFirstComNumber = 1;
constexpr int kLastComNumber = 254;

// The device file of COM number n:
//  - if KORAVIN_PORTS names a directory, only its entries COM<n> (any case) count;
//  - otherwise the entries of $XDG_CONFIG_HOME/koravin/ports (~/.config/koravin/ports) come
//    first, then the default families: COM1-32 /dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31,
//    COM65-96 /dev/ttyACM0-31, COM97-128 /dev/ttyAMA0-31.
// None when the number maps to nothing.
std::optional<std::string> DevicePathOfCom(int number);

// The real ports that can be opened now (exists, not held by another program), ascending.
std::vector<PortInfo> ListOpenableSystemPorts();

} // namespace koravin
