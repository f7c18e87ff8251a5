#include "options.h"

#include "cli_texts.h"
#include "exit_status.h"

#include "bus/settings_values.h"
#include "bus/update_tool_run.h"

#include "link/line_settings.h"
#include "link/path_separator.h"
#include "link/register_map.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <map>
#include <set>
#include <unistd.h>

#ifndef KORAVIN_VERSION
#define KORAVIN_VERSION "unknown"
#endif

namespace koravin::cli {

namespace {

namespace fs = std::filesystem;

struct CommandInfo {
    std::string_view name;
    Command command;
    int helpText;
};
constexpr std::array<CommandInfo, 7> kCommands = {{
    {"scan", Command::Scan, 10364},
    {"extended-scan", Command::ExtendedScan, 10365},
    {"identify", Command::Identify, 10366},
    {"read", Command::Read, 10367},
    {"write-settings", Command::WriteSettings, 10368},
    {"restart", Command::Restart, 10369},
    {"update", Command::Update, 10370},
}};

constexpr std::array<std::string_view, 2> kFlags = {"--yes", "--in-update-mode"};

std::set<std::string_view> AllowedOptions(Command command) {
    std::set<std::string_view> allowed = {"--port", "--format", "--language"};
    const auto add = [&](std::initializer_list<std::string_view> names) {
        allowed.insert(names.begin(), names.end());
    };
    switch (command) {
    case Command::Scan:
    case Command::ExtendedScan:
        add({"--baud", "--parity", "--stop", "--from", "--to"});
        break;
    case Command::Read:
        add({"--start", "--count", "--interval", "--samples"});
        break;
    case Command::WriteSettings:
        add({"--new-slave", "--new-baud", "--new-parity", "--new-stop", "--new-factor"});
        break;
    case Command::Update:
        add({"--firmware", "--tool", "--yes", "--in-update-mode"});
        break;
    case Command::Identify:
    case Command::Restart:
        break;
    }
    if (command != Command::Scan && command != Command::ExtendedScan)
        add({"--slave", "--baud", "--parity", "--stop"});
    return allowed;
}

// A bad command line: the message, and the way to the command's help.
class Refusal {
public:
    Refusal(const Texts& texts, std::string_view command) : m_texts(texts), m_command(command) {}

    EarlyExit operator()(const std::string& message) const {
        std::string hint = m_texts.Filled(10393, {m_command});
        if (const std::size_t twice = hint.find("  "); twice != std::string::npos)
            hint.erase(twice, 1); // no command: the general help
        return {ExitStatus::BadCommandLine, "koravin-cli: " + message + "\n" + hint + "\n"};
    }
    EarlyExit NotAccepted(std::string_view option, std::string_view value, int accepted) const {
        return (*this)(m_texts.Filled(10374, {option, value, m_texts(accepted)}));
    }

private:
    const Texts& m_texts;
    std::string m_command;
};

// A decimal number of digits only, within [low, high].
std::optional<long long> NumberIn(std::string_view text, long long low, long long high) {
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long value = 0;
    for (const char c : text)
        value = value * 10 + (c - '0');
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<int> BaudRateOf(std::string_view text) {
    const auto value = NumberIn(text, 1, INT_MAX);
    if (!value || !BaudIndexOf(static_cast<std::uint32_t>(*value)))
        return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<int> ParityOf(std::string_view text) {
    if (text == "even")
        return ParityCode::Even;
    if (text == "none")
        return ParityCode::None;
    if (text == "odd")
        return ParityCode::Odd;
    return std::nullopt;
}

std::optional<int> StopBitsOf(std::string_view text) {
    if (text == "1")
        return StopBitsCode::One;
    if (text == "2")
        return StopBitsCode::Two;
    return std::nullopt;
}

std::vector<std::string_view> ListItems(std::string_view list) {
    std::vector<std::string_view> items;
    for (std::size_t begin = 0;;) {
        const std::size_t comma = list.find(',', begin);
        items.push_back(list.substr(begin, comma - begin));
        if (comma == std::string_view::npos)
            return items;
        begin = comma + 1;
    }
}

// The path made absolute, so that the tool, which runs in the firmware's folder, finds it.
std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? fs::path(path) : absolute).lexically_normal().string();
}

bool IsExecutableFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

} // namespace

std::variant<Invocation, EarlyExit> ParseCommandLine(const std::vector<std::string>& arguments,
                                                     bool stdoutIsTerminal,
                                                     LanguageId environmentLanguage) {
    Invocation invocation;
    invocation.format = stdoutIsTerminal ? Format::Table : Format::JsonLines;
    invocation.language = environmentLanguage;
    // The language first, so that every message is in it.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--language" && (arguments[i + 1] == "de" || arguments[i + 1] == "en"))
            invocation.language = arguments[i + 1] == "de" ? kGerman : kUsEnglish;
    }
    const Texts texts(invocation.language);

    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h")
        return EarlyExit{arguments.empty() ? ExitStatus::BadCommandLine : ExitStatus::Success,
                         texts(10363)};
    if (arguments[0] == "--version")
        return EarlyExit{ExitStatus::Success, "koravin-cli " KORAVIN_VERSION "\n"};
    const auto info = std::ranges::find(kCommands, arguments[0], &CommandInfo::name);
    const Refusal refuse(texts, info == kCommands.end() ? "" : arguments[0]);
    if (info == kCommands.end())
        return refuse(texts.Filled(10371, {arguments[0]}));
    invocation.command = info->command;

    // The options as given: --name value or --name=value, each at most once.
    const std::set<std::string_view> allowed = AllowedOptions(invocation.command);
    std::map<std::string, std::string, std::less<>> given;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        if (name == "--help" || name == "-h")
            return EarlyExit{ExitStatus::Success, texts(info->helpText) + "\n" + texts(10363)};
        if (const std::size_t equals = name.find('=');
            name.starts_with("--") && equals != 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        if (!allowed.contains(name))
            return refuse(texts.Filled(10372, {name}));
        if (given.contains(name))
            return refuse(texts.Filled(10388, {name}));
        const bool flag = std::ranges::find(kFlags, name) != kFlags.end();
        if (flag && value)
            return refuse(texts.Filled(10372, {arguments[i]}));
        if (!flag && !value) {
            if (i + 1 >= arguments.size())
                return refuse(texts.Filled(10373, {name}));
            value = arguments[++i];
        }
        given.emplace(name, value.value_or(""));
    }
    const auto has = [&](std::string_view name) { return given.contains(name); };
    const auto valueOf = [&](std::string_view name) -> const std::string& {
        return given.find(name)->second;
    };

    // Required options, in the order the help names them.
    std::vector<std::string_view> required = {"--port"};
    if (invocation.command == Command::Scan)
        required.insert(required.end(), {"--baud", "--parity", "--stop"});
    else if (invocation.command != Command::ExtendedScan)
        required.insert(required.end(), {"--slave", "--baud", "--parity", "--stop"});
    if (invocation.command == Command::Update)
        required.push_back("--firmware");
    for (const std::string_view name : required)
        if (!has(name))
            return refuse(texts.Filled(10386, {name}));

    if (has("--format")) {
        const std::string& format = valueOf("--format");
        if (format == "table")
            invocation.format = Format::Table;
        else if (format == "csv")
            invocation.format = Format::Csv;
        else if (format == "json")
            invocation.format = Format::Json;
        else if (format == "jsonl")
            invocation.format = Format::JsonLines;
        else
            return refuse.NotAccepted("--format", format, 10383);
    }
    if (has("--language") && valueOf("--language") != "de" && valueOf("--language") != "en")
        return refuse.NotAccepted("--language", valueOf("--language"), 10384);

    const auto port = ParsePortArgument(valueOf("--port"));
    if (!port)
        return refuse.NotAccepted("--port", valueOf("--port"), 10385);
    invocation.port = *port;
    invocation.device.portNumber = port->comNumber;

    // A slave address option, checked.
    std::optional<EarlyExit> refused;
    const auto address = [&](std::string_view name, int& into) {
        if (!has(name) || refused)
            return;
        if (const auto value = NumberIn(valueOf(name), kLowestSlaveAddress, kHighestSlaveAddress))
            into = static_cast<int>(*value);
        else
            refused = refuse.NotAccepted(name, valueOf(name), 10375);
    };
    const auto optionalAddress = [&](std::string_view name, std::optional<int>& into) {
        if (has(name)) {
            int value = 0;
            address(name, value);
            into = value;
        }
    };
    address("--slave", invocation.device.slaveAddress);
    address("--from", invocation.firstAddress);
    address("--to", invocation.lastAddress);
    optionalAddress("--new-slave", invocation.newSlave);
    if (refused)
        return *refused;
    if (invocation.firstAddress > invocation.lastAddress)
        return refuse(texts.Filled(10387, {std::to_string(invocation.firstAddress),
                                           std::to_string(invocation.lastAddress)}));

    if (invocation.command == Command::ExtendedScan) {
        // Every list defaults to all its values.
        std::vector<int> baudRates(kScanBaudRates.begin(), kScanBaudRates.end());
        std::uint8_t parities = RowMask::Even | RowMask::NoParity | RowMask::Odd;
        std::uint8_t stops = RowMask::OneStop | RowMask::TwoStop;
        if (has("--baud")) {
            baudRates.clear();
            for (const std::string_view item : ListItems(valueOf("--baud"))) {
                const auto rate = BaudRateOf(item);
                if (!rate)
                    return refuse.NotAccepted("--baud", item, 10376);
                baudRates.push_back(*rate);
            }
        }
        if (has("--parity")) {
            parities = 0;
            for (const std::string_view item : ListItems(valueOf("--parity"))) {
                const auto parity = ParityOf(item);
                if (!parity)
                    return refuse.NotAccepted("--parity", item, 10377);
                parities |= *parity == ParityCode::Even   ? RowMask::Even
                            : *parity == ParityCode::None ? RowMask::NoParity
                                                          : RowMask::Odd;
            }
        }
        if (has("--stop")) {
            stops = 0;
            for (const std::string_view item : ListItems(valueOf("--stop"))) {
                const auto stop = StopBitsOf(item);
                if (!stop)
                    return refuse.NotAccepted("--stop", item, 10378);
                stops |= *stop == StopBitsCode::One ? RowMask::OneStop : RowMask::TwoStop;
            }
        }
        invocation.matrix.portNumber = port->comNumber;
        for (const int rate : baudRates) {
            const auto row = std::ranges::find(kScanBaudRates, rate) - kScanBaudRates.begin();
            invocation.matrix.rows[static_cast<std::size_t>(row)] = {
                static_cast<std::uint8_t>(RowMask::BaudRate | parities | stops),
                invocation.firstAddress, invocation.lastAddress};
        }
        return invocation;
    }

    // One set of line settings: the scan's, or the device's.
    const auto baudRate = BaudRateOf(valueOf("--baud"));
    if (!baudRate)
        return refuse.NotAccepted("--baud", valueOf("--baud"), 10376);
    const auto parity = ParityOf(valueOf("--parity"));
    if (!parity)
        return refuse.NotAccepted("--parity", valueOf("--parity"), 10377);
    const auto stopBits = StopBitsOf(valueOf("--stop"));
    if (!stopBits)
        return refuse.NotAccepted("--stop", valueOf("--stop"), 10378);
    invocation.device.baudRate = *baudRate;
    invocation.device.parity = *parity;
    invocation.device.stopBits = *stopBits;

    switch (invocation.command) {
    case Command::Read: {
        if (has("--count")) {
            const auto count = NumberIn(valueOf("--count"), 1, 125);
            if (!count)
                return refuse.NotAccepted("--count", valueOf("--count"), 10379);
            invocation.count = static_cast<int>(*count);
        }
        if (has("--start")) {
            const auto start = NumberIn(valueOf("--start"), 0, 65536 - invocation.count);
            if (!start)
                return refuse.NotAccepted("--start", valueOf("--start"), 10380);
            invocation.start = static_cast<int>(*start);
        } else if (invocation.start + invocation.count > 65536) {
            return refuse.NotAccepted("--start", std::to_string(invocation.start), 10380);
        }
        if (has("--interval")) {
            const auto interval = NumberIn(valueOf("--interval"), 1, 86'400'000);
            if (!interval)
                return refuse.NotAccepted("--interval", valueOf("--interval"), 10381);
            invocation.interval = std::chrono::milliseconds(*interval);
        }
        if (has("--samples")) {
            const auto samples = NumberIn(valueOf("--samples"), 1, LLONG_MAX);
            if (!samples)
                return refuse.NotAccepted("--samples", valueOf("--samples"), 10382);
            invocation.samples = *samples;
        }
        break;
    }
    case Command::WriteSettings: {
        if (has("--new-baud")) {
            invocation.newBaudRate = BaudRateOf(valueOf("--new-baud"));
            if (!invocation.newBaudRate)
                return refuse.NotAccepted("--new-baud", valueOf("--new-baud"), 10376);
        }
        if (has("--new-parity")) {
            invocation.newParity = ParityOf(valueOf("--new-parity"));
            if (!invocation.newParity)
                return refuse.NotAccepted("--new-parity", valueOf("--new-parity"), 10377);
        }
        if (has("--new-stop")) {
            invocation.newStopBits = StopBitsOf(valueOf("--new-stop"));
            if (!invocation.newStopBits)
                return refuse.NotAccepted("--new-stop", valueOf("--new-stop"), 10378);
        }
        if (has("--new-factor")) {
            const auto factor = NumberIn(valueOf("--new-factor"), 0, 65535);
            if (!factor)
                return refuse.NotAccepted("--new-factor", valueOf("--new-factor"), 10398);
            invocation.newFactor = static_cast<int>(*factor);
        }
        if (!invocation.newSlave && !invocation.newBaudRate && !invocation.newParity &&
            !invocation.newStopBits && !invocation.newFactor)
            return refuse(texts(10389));
        break;
    }
    case Command::Update: {
        // Everything the update needs is checked before the device is told to update: a device
        // in its update mode with no tool to run would wait there.
        const std::string& firmware = valueOf("--firmware");
        if (const int error = FirmwareFileError(firmware); error != 0)
            return refuse(texts.Filled(error == ENOENT ? 10270 : 10271, {firmware}));
        invocation.firmware = AbsolutePath(firmware);
        invocation.firmwareFolder = fs::path(invocation.firmware).parent_path().string();
        if (has("--tool")) {
            if (!IsExecutableFile(valueOf("--tool")))
                return refuse(texts.Filled(10397, {valueOf("--tool")}));
            invocation.tool = AbsolutePath(valueOf("--tool"));
        } else {
            const std::string beside =
                invocation.firmwareFolder + kPathSeparator + std::string(kUpdateToolName);
            std::error_code error;
            // A program that came with the firmware runs only when the technician names it.
            if (fs::exists(beside, error))
                return refuse(texts.Filled(10390, {beside}));
            return refuse(texts(10091));
        }
        const auto comNumber = ComNumberForTool(*port);
        if (!comNumber)
            return refuse(texts.Filled(10391, {port->name}));
        invocation.toolComNumber = *comNumber;
        if (!has("--yes"))
            return refuse(texts(10392));
        invocation.inUpdateMode = has("--in-update-mode");
        break;
    }
    case Command::Scan:
    case Command::ExtendedScan:
    case Command::Identify:
    case Command::Restart:
        break;
    }
    return invocation;
}

} // namespace koravin::cli
