#include "port_map.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>

namespace koravin {

namespace {

namespace fs = std::filesystem;

// The COM number an entry name stands for: "COM<n>" in any case, n from 1 to 254 in decimal
// without leading zeros.
std::optional<int> ComNumberOfName(std::string_view name) {
    if (name.size() < 4 || name.size() > 6)
        return std::nullopt;
    const std::string_view prefix = name.substr(0, 3);
    const auto sameLetter = [](char a, char b) { return (a | 0x20) == b; };
    if (!sameLetter(prefix[0], 'c') || !sameLetter(prefix[1], 'o') || !sameLetter(prefix[2], 'm'))
        return std::nullopt;
    const std::string_view digits = name.substr(3);
    if (digits[0] == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int number = 0;
    for (char c : digits)
        number = number * 10 + (c - '0');
    if (number < kFirstComNumber || number > kLastComNumber)
        return std::nullopt;
    return number;
}

// The device an entry stands for, or none when it is neither a character device nor a link to
// one. A dangling link still claims its number (as the entry itself): an unplugged adapter must
// not quietly turn into another port of the same number.
std::optional<std::string> DeviceOfEntry(const fs::directory_entry& entry) {
    std::error_code error;
    const fs::file_status target = entry.status(error);
    if (fs::is_character_file(target)) {
        fs::path device = fs::canonical(entry.path(), error);
        return error ? entry.path().string() : device.string();
    }
    if (!fs::exists(target) && entry.is_symlink(error))
        return entry.path().string();
    return std::nullopt;
}

using PortEntries = std::map<int, std::string>;

// The COM entries of a folder. Where two names differ only in case, the first in byte order
// ("COM3" before "com3") wins.
PortEntries EntriesOf(const fs::path& folder) {
    std::map<std::string, std::string> devicesByName;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (auto device = DeviceOfEntry(*it))
            devicesByName.emplace(it->path().filename().string(), std::move(*device));
    PortEntries entries;
    for (auto& [name, device] : devicesByName)
        if (const auto number = ComNumberOfName(name))
            entries.emplace(*number, std::move(device));
    return entries;
}

bool IsDirectory(const char* path) {
    std::error_code error;
    return path && *path && fs::is_directory(path, error);
}

// $XDG_CONFIG_HOME/koravin/ports, or ~/.config/koravin/ports when that is unset or relative.
std::optional<fs::path> ConfigPortsFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config && fs::path(config).is_absolute())
        return fs::path(config) / "koravin" / "ports";
    const char* home = std::getenv("HOME");
    if (home && *home)
        return fs::path(home) / ".config" / "koravin" / "ports";
    return std::nullopt;
}

// The fixed families, 32 numbers each: COM1 is /dev/ttyS0, COM33 /dev/ttyUSB0, and so on.
std::optional<std::string> DefaultDeviceOf(int number) {
    static constexpr std::array<std::string_view, 4> kFamilies = {"/dev/ttyS", "/dev/ttyUSB",
                                                                  "/dev/ttyACM", "/dev/ttyAMA"};
    const int index = number - kFirstComNumber;
    if (index < 0 || index >= static_cast<int>(kFamilies.size()) * 32)
        return std::nullopt;
    return std::string(kFamilies[static_cast<std::size_t>(index / 32)]) +
           std::to_string(index % 32);
}

// The map as the environment and the folders say at this moment.
class PortMap {
public:
    PortMap() {
        if (const char* ports = std::getenv("KORAVIN_PORTS"); IsDirectory(ports)) {
            m_entries = EntriesOf(ports);
            m_withDefaults = false;
        } else if (const auto folder = ConfigPortsFolder()) {
            m_entries = EntriesOf(*folder);
        }
    }

    std::optional<std::string> DeviceOf(int number) const {
        if (const auto entry = m_entries.find(number); entry != m_entries.end())
            return entry->second;
        if (m_withDefaults)
            return DefaultDeviceOf(number);
        return std::nullopt;
    }

private:
    PortEntries m_entries;
    bool m_withDefaults = true;
};

} // namespace

std::optional<std::string> DevicePathOfCom(int number) {
    if (number < kFirstComNumber || number > kLastComNumber)
        return std::nullopt;
    return PortMap().DeviceOf(number);
}

std::vector<PortInfo> ListOpenableSystemPorts() {
    const PortMap map;
    std::vector<PortInfo> ports;
    for (int number = kFirstComNumber; number <= kLastComNumber; ++number)
        if (auto device = map.DeviceOf(number); device && SerialPort::CanOpen(*device))
            ports.push_back({number, std::move(*device)});
    return ports;
}

} // namespace koravin
