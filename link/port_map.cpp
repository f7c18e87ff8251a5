// Placeholder until the port map lands.
#include "port_map.h"
namespace koravin {
std::optional<std::string> DevicePathOfCom(int) {
    return std::nullopt;
}
std::vector<PortInfo> ListOpenableSystemPorts() {
    return {};
}
} // namespace koravin
