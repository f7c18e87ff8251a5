#pragma once

#include "device.h"

#include <optional>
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

// <baud>,<parity>,<stop> as a device takes them (4800..115200, none/even/odd, 1/2), or what is
// wrong with them.
std::variant<LineSettings, std::string> ParseLineSettings(std::string_view text);

// A whole decimal number within [low, high], nothing before or after it.
std::optional<int> ParseWholeNumber(std::string_view text, int low, int high);

// The demo bus on COM3 that the program serves when no device is given.
std::vector<DeviceArgument> DemoDevices();

} // namespace koravin::sim
