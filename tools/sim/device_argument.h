#pragma once

#include "device.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace koravin::sim {

// One device of the program's command line: COM<n>:<address>@<baud>,<parity>,<stop>[,options].
struct DeviceArgument {
    int comNumber = 0;
    int address = 0;
    LineSettings line;
    int conversionFactor = 1;
    DeviceOptions options;
};

// The device, or a message that says what is wrong with it.
std::variant<DeviceArgument, std::string> ParseDeviceArgument(std::string_view text);

// The demo bus on COM3 that the program serves when no device is given.
std::vector<DeviceArgument> DemoDevices();

} // namespace koravin::sim
