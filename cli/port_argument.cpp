#include "port_argument.h"

#include "link/port_map.h"
#include "link/port_provider.h"

#include <filesystem>
#include <system_error>
#include <variant>

namespace koravin::cli {

namespace {

std::string Canonical(const std::string& path) {
    std::error_code error;
    const auto canonical = std::filesystem::canonical(path, error);
    return error ? path : canonical.string();
}

} // namespace

std::optional<PortArgument> ParsePortArgument(std::string_view text) {
    const auto parsed = ParsePortName(text);
    const auto* name = std::get_if<PortName>(&parsed);
    if (!name)
        return std::nullopt;
    return PortArgument{ToString(*name), name->kind == PortKind::ComNumber ? name->comNumber : 0,
                        name->kind == PortKind::Device ? name->device : std::string(), *name};
}

std::unique_ptr<SerialPort> MakePort(const PortArgument& port) {
    return CreatePortFor(port.parsed);
}

std::optional<int> ComNumberForTool(const PortArgument& port) {
    if (port.comNumber != 0)
        return port.comNumber;
    if (port.device.empty())
        return std::nullopt;
    const std::string device = Canonical(port.device);
    for (int number = kFirstComNumber; number <= kLastComNumber; ++number)
        if (const auto mapped = DevicePathOfCom(number); mapped && Canonical(*mapped) == device)
            return number;
    return std::nullopt;
}

} // namespace koravin::cli
