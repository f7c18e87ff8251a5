#pragma once

#include "port_name.h"
#include "port_provider.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace koravin {

// A ports-folder entry COM<n> that is a file but holds no port URL.
struct BadPortEntry {
    std::string path;    // the entry
    std::string content; // what it holds, its first line shortened to 80 characters
    std::string problem; // what is wrong, in English
};

// What a COM number stands for: a device (PortKind::Device), a server on the network
// (PortKind::Rfc2217, PortKind::RawTcp), or an entry of a bad form.
using ComTarget = std::variant<PortName, BadPortEntry>;

// What COM number n stands for:
//  - if KORAVIN_PORTS names a directory, only its entries COM<n> (any case) count;
//  - otherwise the entries of $XDG_CONFIG_HOME/koravin/ports (~/.config/koravin/ports) come
//    first, then the default families: COM1-32 /dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31,
//    COM65-96 /dev/ttyACM0-31, COM97-128 /dev/ttyAMA0-31.
// An entry that is, or links to, a device is that device; one that is, or links to, a plain file
// is the port URL the file holds (rfc2217://host:port or tcp://host:port, see port_name.h).
// None when the number maps to nothing.
std::optional<ComTarget> TargetOfCom(int number);

// The device file of COM number n; none when it maps to nothing or to no device.
std::optional<std::string> DevicePathOfCom(int number);

// The ports that can be opened now, ascending: the devices that exist and that no other program
// holds, and every port on the network, by its URL (whether it can be reached shows when it is
// opened: asking would take a round trip). Entries of a bad form are left out.
std::vector<PortInfo> ListOpenableSystemPorts();

} // namespace koravin
