// The COM map on Windows: COM<n> is the system's own port \\.\COM<n>, unless the ports folder
// holds an entry for it that names a port on the network. Windows reserves the names COM1 to
// COM9 (with any suffix) for its devices, so an entry is a text file "COM<n>-port.txt" holding
// the port's URL. The folder is KORAVIN_PORTS when that names one, else
// %APPDATA%\koravin\ports.
#include "port_map.h"

#include "windows_text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include <windows.h>

namespace koravin {

namespace {

namespace fs = std::filesystem;

// Only this much of an entry file is read, since a URL is one short line.
constexpr std::size_t kLongestUrlFile = 4096;
constexpr std::size_t kShownContent = 80;
// An entry's name is COM<n> followed by this suffix, which is compared in lower case.
constexpr std::wstring_view kEntrySuffix = L"-port.txt";

// With no buffer, the first call returns the size needed including the terminating null, and an
// unset variable gives 0. The second call returns the length without the null, so resize drops it.
// For example, a 4-character value gives 5, then 4.
std::optional<std::wstring> Environment(const wchar_t* name) {
    const DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
    if (length == 0)
        return std::nullopt;
    std::wstring value(length, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), length));
    return value;
}

// KORAVIN_PORTS counts only when it names an existing directory. Otherwise the APPDATA path is
// returned whether or not it exists. Without either, there are no entries and every number is the
// system's port.
std::optional<fs::path> PortsFolder() {
    std::error_code error;
    if (const auto ports = Environment(L"KORAVIN_PORTS"); ports && fs::is_directory(*ports, error))
        return fs::path(*ports);
    if (const auto appData = Environment(L"APPDATA"); appData && !appData->empty())
        return fs::path(*appData) / L"koravin" / L"ports";
    return std::nullopt;
}

// A file that cannot be opened or read leaves gcount at 0, so it yields empty content, which the
// URL parser then judges. Trimming the blanks keeps a trailing line break out of the URL.
std::string ContentOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string content(kLongestUrlFile, '\0');
    file.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!content.empty() && blank(content.back()))
        content.pop_back();
    content.erase(content.begin(), std::find_if_not(content.begin(), content.end(), blank));
    return content;
}

// Keeps a message on one readable line: only the first line is kept, control characters become
// '?', and the text is cut to 80 characters plus "...".
std::string Shown(std::string content) {
    content = content.substr(0, content.find_first_of("\r\n"));
    for (char& c : content)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    if (content.size() > kShownContent)
        content = content.substr(0, kShownContent) + "...";
    return content;
}

// The COM number an entry's name gives: "COM<n>-port.txt", in any case.
std::optional<int> NumberOfEntry(const std::wstring& name) {
    // Something must remain before the suffix for a COM name. For example, "com7-PORT.txt"
    // lowercases its suffix to "-port.txt", which matches, and "com7" is then handed to
    // ComNumberOfName.
    if (name.size() <= kEntrySuffix.size())
        return std::nullopt;
    std::wstring suffix = name.substr(name.size() - kEntrySuffix.size());
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), ::towlower);
    if (suffix != kEntrySuffix)
        return std::nullopt;
    return ComNumberOfName(PathOfWide(name.substr(0, name.size() - kEntrySuffix.size())));
}

std::map<int, ComTarget> Entries() {
    std::map<int, ComTarget> entries;
    const auto folder = PortsFolder();
    if (!folder)
        return entries;
    // The names are sorted by the map, so when two entries give the same number, the first in
    // wide-character order wins and the later one is skipped below.
    std::map<std::wstring, fs::path> byName;
    std::error_code error;
    for (fs::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error))
            byName.emplace(it->path().filename().wstring(), it->path());
    for (const auto& [name, path] : byName) {
        const auto number = NumberOfEntry(name);
        if (!number || entries.contains(*number))
            continue;
        const std::string content = ContentOf(path);
        // A file that does not parse still claims its number as a BadPortEntry, so that number
        // does not quietly fall back to the system's port.
        auto parsed = ParsePortUrl(content);
        if (auto* problem = std::get_if<std::string>(&parsed))
            entries.emplace(*number,
                            BadPortEntry{path.string(), Shown(content), std::move(*problem)});
        else
            entries.emplace(*number, std::get<PortName>(std::move(parsed)));
    }
    return entries;
}

// The serial ports' driver names the system lists (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: a value
// per port, "\Device\VCP0" = "COM5"), by COM number: how a port list tells a USB adapter from a
// built-in port.
std::map<int, std::string> DriverNames() {
    std::map<int, std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        wchar_t data[64];
        DWORD nameLength = 256;
        // One wchar_t is held back so that a terminator can always be added below, since a
        // registry string need not end in one. nameLength counts characters and comes back without
        // the null.
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LSTATUS status = RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        // Only the end of the values stops the loop. A failed read or a value that is not a string
        // skips just that index.
        if (status != ERROR_SUCCESS || type != REG_SZ)
            continue;
        data[dataSize / sizeof(wchar_t)] = L'\0';
        // The data is the COM name and the value's name is the driver. For example, "\Device\VCP0"
        // = "COM5" gives names[5] = "\Device\VCP0".
        if (const auto number = ComNumberOfName(PathOfWide(data)))
            names.emplace(*number, PathOfWide(std::wstring(name, nameLength)));
    }
    RegCloseKey(key);
    return names;
}

PortName SystemPort(int number) {
    PortName name;
    name.kind = PortKind::Device;
    name.device = "\\\\.\\COM" + std::to_string(number);
    return name;
}

// Within the range, an entry, bad or not, wins, and any number without one is the system's port,
// so a number in range never gives none.
std::optional<ComTarget> TargetIn(const std::map<int, ComTarget>& entries, int number) {
    if (number < kFirstComNumber || number > kLastComNumber)
        return std::nullopt;
    if (const auto entry = entries.find(number); entry != entries.end())
        return entry->second;
    return SystemPort(number);
}

} // namespace

// The folder is read anew on each call, so a changed entry counts without a restart.
std::optional<ComTarget> TargetOfCom(int number) {
    return TargetIn(Entries(), number);
}

std::optional<std::string> DevicePathOfCom(int number) {
    auto target = TargetOfCom(number);
    const PortName* name = target ? std::get_if<PortName>(&*target) : nullptr;
    if (!name || name->kind != PortKind::Device)
        return std::nullopt;
    return name->device;
}

// The folder and the registry are read once for the whole scan. Bad entries are skipped. A local
// port is listed only if it opens now, and it is shown by its driver name where the registry lists
// one, else by its device path.
std::vector<PortInfo> ListOpenableSystemPorts() {
    const auto entries = Entries();
    const auto drivers = DriverNames();
    std::vector<PortInfo> ports;
    for (int number = kFirstComNumber; number <= kLastComNumber; ++number) {
        const auto target = TargetIn(entries, number);
        const PortName* name = target ? std::get_if<PortName>(&*target) : nullptr;
        if (!name)
            continue;
        if (name->IsRemote())
            ports.push_back({number, ToString(*name)});
        else if (SerialPort::CanOpen(name->device))
            ports.push_back({number, drivers.contains(number) ? drivers.at(number) : name->device});
    }
    return ports;
}

} // namespace koravin
