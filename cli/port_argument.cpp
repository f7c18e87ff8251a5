#include "port_argument.h"

#include "link/port_map.h"
#include "link/port_provider.h"

#include <filesystem>
#include <system_error>

namespace koravin::cli {

namespace {

// A serial device named by its path: opened by that path, whatever number Open is given.
class DevicePathPort final : public SerialPort {
public:
    explicit DevicePathPort(std::string device) : m_device(std::move(device)) {}
    void Open(int, std::uint32_t baudRate, int parity, int stopBits) override {
        OpenDevice(m_device, baudRate, parity, stopBits);
    }

private:
    std::string m_device;
};

std::optional<int> ComNumberOfName(std::string_view text) {
    if (text.size() < 4 || text.size() > 6)
        return std::nullopt;
    const auto letter = [](char c, char lower) { return (c | 0x20) == lower; };
    if (!letter(text[0], 'c') || !letter(text[1], 'o') || !letter(text[2], 'm') || text[3] == '0')
        return std::nullopt;
    int number = 0;
    for (const char c : text.substr(3)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + (c - '0');
    }
    if (number < kFirstComNumber || number > kLastComNumber)
        return std::nullopt;
    return number;
}

std::string Canonical(const std::string& path) {
    std::error_code error;
    const auto canonical = std::filesystem::canonical(path, error);
    return error ? path : canonical.string();
}

} // namespace

std::optional<PortArgument> ParsePortArgument(std::string_view text) {
    if (const auto number = ComNumberOfName(text))
        return PortArgument{"COM" + std::to_string(*number), *number, {}};
    if (text.size() > 1 && text.front() == '/')
        return PortArgument{std::string(text), 0, std::string(text)};
    return std::nullopt;
}

std::unique_ptr<SerialPort> MakePort(const PortArgument& port) {
    if (port.device.empty())
        return CreatePort();
    return std::make_unique<DevicePathPort>(port.device);
}

std::optional<int> ComNumberForTool(const PortArgument& port) {
    if (port.comNumber != 0)
        return port.comNumber;
    const std::string device = Canonical(port.device);
    for (int number = kFirstComNumber; number <= kLastComNumber; ++number)
        if (const auto mapped = DevicePathOfCom(number); mapped && Canonical(*mapped) == device)
            return number;
    return std::nullopt;
}

} // namespace koravin::cli
