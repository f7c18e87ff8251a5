#include "port_map.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koravin {

namespace {

namespace fs = std::filesystem;

// The most a port-URL file is read of: a URL is one short line.
constexpr std::size_t kLongestUrlFile = 4096;
constexpr std::size_t kShownContent = 80;

// What a file entry holds, its surrounding white space dropped. Opened nonblocking and checked to
// be a plain file after opening, so that a pipe put in its place cannot hold the caller up.
std::optional<std::string> ContentOf(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    std::string content;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        char buffer[kLongestUrlFile];
        const ssize_t length = ::read(fd, buffer, sizeof buffer);
        if (length > 0)
            content.assign(buffer, static_cast<std::size_t>(length));
    }
    ::close(fd);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!content.empty() && blank(content.back()))
        content.pop_back();
    const auto first = std::find_if_not(content.begin(), content.end(), blank);
    content.erase(content.begin(), first);
    return content;
}

// A bad entry's content as a message may show it: its first line, printable, shortened.
std::string Shown(std::string content) {
    content = content.substr(0, content.find_first_of("\r\n"));
    for (char& c : content)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    if (content.size() > kShownContent)
        content = content.substr(0, kShownContent) + "...";
    return content;
}

ComTarget UrlFileTarget(const fs::path& path) {
    const std::string content = ContentOf(path).value_or("");
    auto parsed = ParsePortEntry(content);
    if (auto* problem = std::get_if<std::string>(&parsed))
        return BadPortEntry{path.string(), Shown(content), std::move(*problem)};
    return std::get<PortName>(std::move(parsed));
}

PortName DeviceNamed(std::string path) {
    PortName name;
    name.kind = PortKind::Device;
    name.device = std::move(path);
    return name;
}

// What an entry stands for, or none when it is neither a character device, a link to one, nor a
// plain file (a port URL). A dangling link still claims its number (as the entry itself): an
// unplugged adapter must not quietly turn into another port of the same number.
std::optional<ComTarget> TargetOfEntry(const fs::directory_entry& entry) {
    std::error_code error;
    const fs::file_status target = entry.status(error);
    if (fs::is_character_file(target)) {
        fs::path device = fs::canonical(entry.path(), error);
        return DeviceNamed(error ? entry.path().string() : device.string());
    }
    if (fs::is_regular_file(target))
        return UrlFileTarget(entry.path());
    if (!fs::exists(target) && entry.is_symlink(error))
        return DeviceNamed(entry.path().string());
    return std::nullopt;
}

using PortEntries = std::map<int, ComTarget>;

// The COM entries of a folder. Where two names differ only in case, the first in byte order
// ("COM3" before "com3") wins.
PortEntries EntriesOf(const fs::path& folder) {
    std::map<std::string, fs::directory_entry> byName;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        byName.emplace(it->path().filename().string(), *it);
    PortEntries entries;
    for (const auto& [name, entry] : byName) {
        const auto number = ComNumberOfName(name);
        if (!number || entries.contains(*number))
            continue;
        if (auto target = TargetOfEntry(entry))
            entries.emplace(*number, std::move(*target));
    }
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

    std::optional<ComTarget> TargetOf(int number) const {
        if (const auto entry = m_entries.find(number); entry != m_entries.end())
            return entry->second;
        if (!m_withDefaults)
            return std::nullopt;
        if (auto device = DefaultDeviceOf(number))
            return DeviceNamed(std::move(*device));
        return std::nullopt;
    }

private:
    PortEntries m_entries;
    bool m_withDefaults = true;
};

} // namespace

std::optional<ComTarget> TargetOfCom(int number) {
    if (number < kFirstComNumber || number > kLastComNumber)
        return std::nullopt;
    return PortMap().TargetOf(number);
}

std::optional<std::string> DevicePathOfCom(int number) {
    auto target = TargetOfCom(number);
    const PortName* name = target ? std::get_if<PortName>(&*target) : nullptr;
    if (!name || name->kind != PortKind::Device)
        return std::nullopt;
    return name->device;
}

std::vector<PortInfo> ListOpenableSystemPorts() {
    const PortMap map;
    std::vector<PortInfo> ports;
    for (int number = kFirstComNumber; number <= kLastComNumber; ++number) {
        const auto target = map.TargetOf(number);
        const PortName* name = target ? std::get_if<PortName>(&*target) : nullptr;
        if (!name)
            continue;
        if (name->IsRemote())
            ports.push_back({number, ToString(*name)});
        else if (SerialPort::CanOpen(name->device))
            ports.push_back({number, name->device});
    }
    return ports;
}

} // namespace koravin
