/*
 * Turns koravin-cli's argument list into an Invocation, or into an EarlyExit that carries an exit
 * status and the text to print. ParseCommandLine first settles the language so that every message
 * uses one Texts. It then sorts the words into help and version requests, the command, and options
 * with their values. After that it checks each option against the command's bit in kOptions, reads
 * any ports file, demands the required options and converts the values through the helpers here.
 * The first problem found is returned through Refusal, whose result ends with the hint to the
 * command's help and carries ExitStatus::BadCommandLine.
 */
#include "options.h"

#include "cli_texts.h"
#include "exit_status.h"

#include "bus/settings_values.h"
#include "bus/update_tool_run.h"

#include "link/line_settings.h"
#include "link/register_map.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <unistd.h>

#ifndef KORAVIN_VERSION
// Printed by --version when the build defines no version.
#define KORAVIN_VERSION "unknown"
#endif

namespace koravin::cli {

namespace {

namespace fs = std::filesystem;

// A command word, its enum value, and the id of the text printed when help is asked for with that
// command.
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

// kEvery below is the seven low bits, so it matches all commands only while the seven Command
// values are 0 to 6.
constexpr unsigned Bit(Command command) {
    return 1U << static_cast<unsigned>(command);
}
constexpr unsigned kEvery = 0x7F;
constexpr unsigned kScans = Bit(Command::Scan) | Bit(Command::ExtendedScan);
// The commands that work through several ports at once.
constexpr unsigned kManyPorts = kScans | Bit(Command::Identify);
// Every command except the two scans; these are the ones that take --slave.
constexpr unsigned kDevice = kEvery & ~kScans;

// Flag refuses "=value". Value takes "=value" or else the next word. OptionalValue takes only
// "=value" and never the next word, so "--trace" alone has no value.
enum class Takes { Flag, Value, OptionalValue };
struct OptionInfo {
    std::string_view name;
    Takes takes;
    unsigned commands;
};
// The commands mask lists the commands that accept each option. An option outside the mask is
// refused as if it were unknown.
constexpr std::array<OptionInfo, 30> kOptions = {{
    {"--port", Takes::Value, kEvery},
    {"--ports-file", Takes::Value, kManyPorts},
    {"--format", Takes::Value, kEvery},
    {"--language", Takes::Value, kEvery},
    {"--trace", Takes::OptionalValue, kEvery},
    {"--capture", Takes::Value, kEvery},
    {"--extra-wait", Takes::Value, kEvery},
    {"--baud", Takes::Value, kEvery},
    {"--parity", Takes::Value, kEvery},
    {"--stop", Takes::Value, kEvery},
    {"--from", Takes::Value, kScans},
    {"--to", Takes::Value, kScans},
    {"--slave", Takes::Value, kDevice},
    {"--start", Takes::Value, Bit(Command::Read)},
    {"--count", Takes::Value, Bit(Command::Read)},
    {"--interval", Takes::Value, Bit(Command::Read)},
    {"--samples", Takes::Value, Bit(Command::Read)},
    {"--layout", Takes::Value, Bit(Command::Read)},
    {"--raw", Takes::Flag, Bit(Command::Read)},
    {"--hex", Takes::Flag, Bit(Command::Read)},
    {"--exit-on-loss", Takes::Flag, Bit(Command::Read)},
    {"--new-slave", Takes::Value, Bit(Command::WriteSettings)},
    {"--new-baud", Takes::Value, Bit(Command::WriteSettings)},
    {"--new-parity", Takes::Value, Bit(Command::WriteSettings)},
    {"--new-stop", Takes::Value, Bit(Command::WriteSettings)},
    {"--new-factor", Takes::Value, Bit(Command::WriteSettings)},
    {"--firmware", Takes::Value, Bit(Command::Update)},
    {"--tool", Takes::Value, Bit(Command::Update)},
    {"--yes", Takes::Flag, Bit(Command::Update)},
    {"--in-update-mode", Takes::Flag, Bit(Command::Update)},
}};

// Linear search; nullptr for a name not in kOptions.
const OptionInfo* FindOption(std::string_view name) {
    const auto found = std::ranges::find(kOptions, name, &OptionInfo::name);
    return found == kOptions.end() ? nullptr : &*found;
}

// A bad command line: the message, and the way to the command's help.
class Refusal {
public:
    // Keeps a reference to texts, so it must not outlive that Texts object; the command name is
    // copied.
    Refusal(const Texts& texts, std::string_view command) : m_texts(texts), m_command(command) {}

    EarlyExit operator()(const std::string& message) const {
        // With an empty command name the filled text has a doubled space where the name would go;
        // removing one space leaves the hint without a command.
        std::string hint = m_texts.Filled(10393, {m_command});
        if (const std::size_t twice = hint.find("  "); twice != std::string::npos)
            hint.erase(twice, 1); // no command: the general help
        return {ExitStatus::BadCommandLine, "koravin-cli: " + message + "\n" + hint + "\n"};
    }
    // accepted is a text id, filled in after the option and the rejected value.
    EarlyExit NotAccepted(std::string_view option, std::string_view value, int accepted) const {
        return (*this)(m_texts.Filled(10374, {option, value, m_texts(accepted)}));
    }

private:
    const Texts& m_texts;
    std::string m_command;
};

// A decimal number of digits only, within [low, high].
std::optional<long long> NumberIn(std::string_view text, long long low, long long high) {
    // Signs, blanks, "0x" and the empty text are refused, and leading zeros are accepted ("0042"
    // gives 42). At most 18 digits keeps the value below 10^18, so the accumulation cannot
    // overflow a long long.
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
    // Only rates that BaudIndexOf knows pass.
    const auto value = NumberIn(text, 1, INT_MAX);
    if (!value || !BaudIndexOf(static_cast<std::uint32_t>(*value)))
        return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<int> StopBitsOf(std::string_view text) {
    // Exactly "1" or "2"; " 1" and "1.0" are refused.
    if (text == "1")
        return StopBitsCode::One;
    if (text == "2")
        return StopBitsCode::Two;
    return std::nullopt;
}

std::vector<std::string_view> ListItems(std::string_view list) {
    std::vector<std::string_view> items;
    // "a,,b" gives "a", "", "b", and "" gives one empty item. For the last item comma is npos, and
    // npos - begin is still large enough for substr to take the rest. Empty items reach callers
    // whose parsers reject them.
    for (std::size_t begin = 0;;) {
        const std::size_t comma = list.find(',', begin);
        items.push_back(list.substr(begin, comma - begin));
        if (comma == std::string_view::npos)
            return items;
        begin = comma + 1;
    }
}

// "1,7,32-40": the addresses in the order given, each once; none when an item is not an
// address or a range of them.
std::optional<std::vector<int>> SlaveList(std::string_view text) {
    // "5,3-6" gives 5, 3, 4, 6, with the repeated 5 left out. "40-32" is refused because first >
    // last. "3-" and "1-2-3" are refused because the text after the first dash is not a number.
    // Without a dash, substr(0, npos) is the whole item and last equals first.
    std::vector<int> slaves;
    for (const std::string_view item : ListItems(text)) {
        const std::size_t dash = item.find('-');
        const auto first =
            NumberIn(item.substr(0, dash), kLowestSlaveAddress, kHighestSlaveAddress);
        const auto last =
            dash == std::string_view::npos
                ? first
                : NumberIn(item.substr(dash + 1), kLowestSlaveAddress, kHighestSlaveAddress);
        if (!first || !last || *first > *last)
            return std::nullopt;
        for (long long slave = *first; slave <= *last; ++slave)
            if (std::ranges::find(slaves, slave) == slaves.end())
                slaves.push_back(static_cast<int>(slave));
    }
    return slaves;
}

// The path made absolute, so that the tool, which runs in the firmware's folder, finds it.
std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    // When absolute() fails, the path as given is used. lexically_normal then drops "." and ".."
    // parts by text alone, without looking at the disk.
    return (error ? fs::path(path) : absolute).lexically_normal().string();
}

bool IsExecutableFile(const std::string& path) {
    std::error_code error;
    // access checks execute permission for the process's real user.
    return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

std::string Trimmed(std::string_view text) {
    // The carriage return is included because getline strips only the '\n' of a CRLF line.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

std::optional<int> ParityOfWord(std::string_view word) {
    // Only ASCII letters are lowered, so "EVEN", "None" and "No" are accepted, while other bytes
    // stay as they are and fail the comparison.
    std::string lower(word);
    std::ranges::transform(lower, lower.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; });
    if (lower == "even")
        return ParityCode::Even;
    if (lower == "none" || lower == "no")
        return ParityCode::None;
    if (lower == "odd")
        return ParityCode::Odd;
    return std::nullopt;
}

std::variant<Invocation, EarlyExit> ParseCommandLine(const std::vector<std::string>& arguments,
                                                     bool stdoutIsTerminal,
                                                     LanguageId environmentLanguage) {
    Invocation invocation;
    // The default format follows stdout (a table for a terminal, JSON lines otherwise); --format
    // overrides it further down.
    invocation.format = stdoutIsTerminal ? Format::Table : Format::JsonLines;
    invocation.language = environmentLanguage;
    // The language first, so that every message is in it.
    for (std::size_t i = 0; i < arguments.size() && arguments[i] != "--"; ++i) {
        const std::string& argument = arguments[i];
        const std::string next = i + 1 < arguments.size() ? arguments[i + 1] : std::string();
        const std::string value = argument.starts_with("--language=") ? argument.substr(11)
                                  : argument == "--language"          ? next
                                                                      : std::string();
        if (value == "de" || value == "en")
            invocation.language = value == "de" ? kGerman : kUsEnglish;
    }
    const Texts texts(invocation.language);

    // The words: the command (after "help" too, for its help), options with their values, and
    // nothing else; "--" ends the options.
    const CommandInfo* info = nullptr;
    bool help = false;
    bool version = false;
    bool endOfOptions = false;
    // unexpected, missingValue and flagWithValue keep their first occurrence through value_or, so
    // the refusal names the first offending word.
    std::optional<std::string> unexpected;
    std::optional<std::string> unknownCommand;
    std::vector<std::pair<std::string, std::optional<std::string>>> given;
    std::optional<std::string> missingValue;
    std::optional<std::string> flagWithValue;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!endOfOptions && argument == "--") {
            endOfOptions = true;
            continue;
        }
        if (!endOfOptions && (argument == "--help" || argument == "-h")) {
            help = true;
            continue;
        }
        if (!endOfOptions && argument == "--version") {
            version = true;
            continue;
        }
        // While options are open, any word starting with '-' is taken as an option, even "-5" or
        // an unknown name. Unknown names are collected and refused after the loop.
        if (!endOfOptions && argument.starts_with("-")) {
            std::string name = argument;
            std::optional<std::string> value;
            // Only "--" names are split at '='; "-x=1" stays one name and is refused as unknown.
            if (const std::size_t equals = name.find('=');
                name.starts_with("--") && equals != std::string::npos) {
                value = name.substr(equals + 1);
                name.resize(equals);
            }
            const OptionInfo* option = FindOption(name);
            if (option && option->takes == Takes::Flag && value)
                flagWithValue = flagWithValue.value_or(argument);
            // The next word is taken even when it starts with '-', so "--port --baud" gives --port
            // the value "--baud".
            if (option && option->takes == Takes::Value && !value) {
                if (i + 1 >= arguments.size())
                    missingValue = missingValue.value_or(name);
                else
                    value = arguments[++i];
            }
            // An OptionalValue option given without '=' is stored without a value, which becomes
            // "" in options below.
            given.emplace_back(name, value);
            continue;
        }
        // Only the first "help" word counts; after --help or an earlier "help", "help" is looked
        // up as a command and is unknown.
        if (!info && !unknownCommand && argument == "help" && !help) {
            help = true;
            continue;
        }
        // The first plain word is the command. Once a command is found or an unknown word is met,
        // every later plain word is unexpected.
        if (!info && !unknownCommand) {
            const auto found = std::ranges::find(kCommands, argument, &CommandInfo::name);
            if (found == kCommands.end())
                unknownCommand = argument;
            else
                info = &*found;
            continue;
        }
        unexpected = unexpected.value_or(argument);
    }

    // Help wins over every error, and with a command its own text comes before text 10363.
    if (help)
        return EarlyExit{ExitStatus::Success,
                         info ? texts(info->helpText) + "\n" + texts(10363) : texts(10363)};
    // --version is accepted only without a command; with one it is refused as an option the
    // command does not take.
    if (version && !info)
        return EarlyExit{ExitStatus::Success, "koravin-cli " KORAVIN_VERSION "\n"};
    const Refusal refuse(texts, info ? info->name : "");
    if (unknownCommand)
        return refuse(texts.Filled(10371, {*unknownCommand}));
    // An empty argument list prints text 10363 without the "koravin-cli:" prefix or the hint, but
    // still ends with status 2.
    if (!info) {
        if (arguments.empty())
            return EarlyExit{ExitStatus::BadCommandLine, texts(10363)};
        return refuse(texts(10401));
    }
    invocation.command = info->command;
    const unsigned command = Bit(info->command);
    if (version)
        return refuse(texts.Filled(10372, {"--version"}));
    if (unexpected)
        return refuse(texts.Filled(10400, {*unexpected}));

    // Each option known to the command, at most once (--port more than once where the command
    // works through several ports).
    std::map<std::string, std::string, std::less<>> options;
    std::vector<std::string> portTexts;
    // The words are checked in the order given, and the first failure is returned. --port may
    // repeat only for the commands in kManyPorts; every other option may appear once.
    for (const auto& [name, value] : given) {
        const OptionInfo* option = FindOption(name);
        if (!option || !(option->commands & command))
            return refuse(texts.Filled(10372, {name}));
        if (name == "--port" && value) {
            if (!portTexts.empty() && !(command & kManyPorts))
                return refuse(texts.Filled(10388, {name}));
            portTexts.push_back(*value);
            continue;
        }
        if (options.contains(name))
            return refuse(texts.Filled(10388, {name}));
        options.emplace(name, value.value_or(""));
    }
    // These refusals come after the unknown-option and duplicate checks, so those errors are
    // reported first.
    if (flagWithValue)
        return refuse(texts.Filled(10372, {*flagWithValue}));
    if (missingValue)
        return refuse(texts.Filled(10373, {*missingValue}));
    const auto has = [&](std::string_view name) { return options.contains(name); };
    // Called only after has() has confirmed the name; find on an absent name would give end().
    const auto valueOf = [&](std::string_view name) -> const std::string& {
        return options.find(name)->second;
    };

    // The ports list: one port or URL a line; blank lines and lines from '#' on are left out.
    std::vector<std::string> fromFile;
    // Each line is cut at '#' and trimmed, and the port is parsed at once so that a bad line is
    // refused with the path and its line number. Numbers count from 1 and include blank and
    // comment lines. The ports are appended after those given with --port, and a file without any
    // port is refused.
    if (has("--ports-file")) {
        const std::string& path = valueOf("--ports-file");
        std::ifstream file(path);
        if (!file) {
            const int error = errno;
            return refuse(texts.Filled(10412, {path, std::strerror(error)}));
        }
        std::string line;
        for (int number = 1; std::getline(file, line); ++number) {
            const std::string port = Trimmed(line.substr(0, line.find('#')));
            if (port.empty())
                continue;
            const auto parsed = ParsePortArgument(port);
            if (const auto* reason = std::get_if<std::string>(&parsed))
                return refuse(texts.Filled(10413, {path, std::to_string(number),
                                                   reason->empty() ? texts(10385) : *reason}));
            portTexts.push_back(port);
        }
        if (portTexts.empty())
            return refuse(texts.Filled(10414, {path}));
    }

    // Required options, in the order the help names them.
    if (portTexts.empty())
        return refuse(texts.Filled(10386, {"--port"}));
    std::vector<std::string_view> required;
    if (invocation.command == Command::Scan)
        required = {"--baud", "--parity", "--stop"};
    else if (invocation.command != Command::ExtendedScan)
        required = {"--slave", "--baud", "--parity", "--stop"};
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
    // The empty value comes from a bare "--trace"; "--trace=" also ends up here.
    if (has("--trace")) {
        const std::string& trace = valueOf("--trace");
        if (trace.empty())
            invocation.trace = Trace::Transactions;
        else if (trace == "bytes")
            invocation.trace = Trace::Bytes;
        else
            return refuse.NotAccepted("--trace", trace, 10405);
    }
    if (has("--capture")) {
        const auto format = CaptureFormatOf(valueOf("--capture"));
        if (!format)
            return refuse.NotAccepted("--capture", valueOf("--capture"), 10406);
        invocation.capture = valueOf("--capture");
        invocation.captureFormat = *format;
    }
    // Allowed from 0 to 60000 ms.
    if (has("--extra-wait")) {
        const auto extra = NumberIn(valueOf("--extra-wait"), 0, 60'000);
        if (!extra)
            return refuse.NotAccepted("--extra-wait", valueOf("--extra-wait"), 10407);
        invocation.extraWait = std::chrono::milliseconds(*extra);
    }

    // File lines are parsed a second time here along with the --port texts. Duplicates are found
    // by the parsed name, so two texts that parse to one name are refused.
    for (const std::string& text : portTexts) {
        const auto port = ParsePortArgument(text);
        if (const auto* reason = std::get_if<std::string>(&port)) {
            if (reason->empty())
                return refuse.NotAccepted("--port", text, 10385);
            // The parser's reason names the text first: "'URL': what is wrong".
            const std::size_t named = reason->find("': ");
            return refuse(texts.Filled(
                10424, {"--port", text,
                        named == std::string::npos ? *reason : reason->substr(named + 3)}));
        }
        const PortArgument& argument = std::get<PortArgument>(port);
        if (std::ranges::find(invocation.ports, argument.name, &PortArgument::name) !=
            invocation.ports.end())
            return refuse(texts.Filled(10411, {argument.name}));
        invocation.ports.push_back(argument);
    }
    invocation.device.portNumber = invocation.Port().comNumber;

    // Slave addresses, checked.
    std::optional<EarlyExit> refused;
    // Once refused is set, later calls do nothing, so only the first bad address is reported. An
    // absent option leaves into at its default.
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
    // Restart and Update take a single address, so "3,4" or "3-4" is refused for them. The first
    // address of the list goes into device.slaveAddress.
    if (has("--slave")) {
        const auto slaves = SlaveList(valueOf("--slave"));
        if (!slaves)
            return refuse.NotAccepted("--slave", valueOf("--slave"), 10402);
        const bool oneOnly =
            invocation.command == Command::Restart || invocation.command == Command::Update;
        if (oneOnly && slaves->size() > 1)
            return refuse.NotAccepted("--slave", valueOf("--slave"), 10375);
        invocation.slaves = *slaves;
        invocation.device.slaveAddress = slaves->front();
    }
    address("--from", invocation.firstAddress);
    address("--to", invocation.lastAddress);
    optionalAddress("--new-slave", invocation.newSlave);
    if (refused)
        return *refused;
    // Compared after both options are applied, so one given option is checked against the other's
    // default.
    if (invocation.firstAddress > invocation.lastAddress)
        return refuse(texts.Filled(10387, {std::to_string(invocation.firstAddress),
                                           std::to_string(invocation.lastAddress)}));

    // Each list item is checked on its own. Parities and stop bits become one mask that every row
    // shares, and each listed rate fills the row at that rate's position in kScanBaudRates, so a
    // repeated rate rewrites its own row.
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
                const auto parity = ParityOfWord(item);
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
        invocation.matrix.portNumber = invocation.Port().comNumber;
        for (const int rate : baudRates) {
            const auto row = std::ranges::find(kScanBaudRates, rate) - kScanBaudRates.begin();
            invocation.matrix.rows[static_cast<std::size_t>(row)] = {
                static_cast<std::uint8_t>(RowMask::BaudRate | parities | stops),
                invocation.firstAddress, invocation.lastAddress};
        }
        return invocation;
    }

    // One set of line settings: the scan's, or the devices'.
    const auto baudRate = BaudRateOf(valueOf("--baud"));
    if (!baudRate)
        return refuse.NotAccepted("--baud", valueOf("--baud"), 10376);
    const auto parity = ParityOfWord(valueOf("--parity"));
    if (!parity)
        return refuse.NotAccepted("--parity", valueOf("--parity"), 10377);
    const auto stopBits = StopBitsOf(valueOf("--stop"));
    if (!stopBits)
        return refuse.NotAccepted("--stop", valueOf("--stop"), 10378);
    invocation.device.baudRate = *baudRate;
    invocation.device.parity = *parity;
    invocation.device.stopBits = *stopBits;

    switch (invocation.command) {
    // With --start and no --count, count reaches the end of the register map, clamped to 1..125
    // and to what fits below 65536. Example: start 65530 gives at most 65536 - 65530 = 6. A start
    // beyond the map still gets 1.
    case Command::Read: {
        if (has("--start")) {
            const auto start = NumberIn(valueOf("--start"), 0, 65535);
            if (!start)
                return refuse.NotAccepted("--start", valueOf("--start"), 10380);
            invocation.start = static_cast<int>(*start);
            // Without a count, the registers from the start to the end of the device's map (one
            // beyond it).
            invocation.count = std::clamp(kRegisterCount - invocation.start, 1, 125);
            invocation.count = std::min(invocation.count, 65536 - invocation.start);
        }
        if (has("--count")) {
            const auto count = NumberIn(valueOf("--count"), 1, 125);
            if (!count)
                return refuse.NotAccepted("--count", valueOf("--count"), 10379);
            invocation.count = static_cast<int>(*count);
        }
        // An explicit count can pass the end of the register space: start 65500 with count 100
        // gives 65600 > 65536, which is refused and names --start.
        if (invocation.start + invocation.count > 65536)
            return refuse.NotAccepted("--start", std::to_string(invocation.start), 10380);
        if (has("--interval")) {
            // From 1 ms up to 86,400,000 ms, which is 24 hours.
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
        if (has("--layout")) {
            if (valueOf("--layout") == "lines")
                invocation.layout = Layout::Lines;
            else if (valueOf("--layout") == "wide")
                invocation.layout = Layout::Wide;
            else
                return refuse.NotAccepted("--layout", valueOf("--layout"), 10403);
        }
        // Flags hold true when present; they have no value to check.
        invocation.raw = has("--raw");
        invocation.hex = has("--hex");
        invocation.exitOnLoss = has("--exit-on-loss");
        break;
    }
    case Command::WriteSettings: {
        if (has("--new-baud")) {
            invocation.newBaudRate = BaudRateOf(valueOf("--new-baud"));
            if (!invocation.newBaudRate)
                return refuse.NotAccepted("--new-baud", valueOf("--new-baud"), 10376);
        }
        if (has("--new-parity")) {
            invocation.newParity = ParityOfWord(valueOf("--new-parity"));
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
        // --new-slave was already checked through optionalAddress above. At least one new setting
        // must be given, or the command would write nothing.
        if (!invocation.newSlave && !invocation.newBaudRate && !invocation.newParity &&
            !invocation.newStopBits && !invocation.newFactor)
            return refuse(texts(10389));
        // Several devices at one new address would answer on top of each other.
        if (invocation.newSlave && invocation.slaves.size() > 1)
            return refuse(texts(10404));
        break;
    }
    case Command::Update: {
        // Everything the update needs is checked before the device is told to update: a device
        // in its update mode with no tool to run would wait there.
        const std::string& firmware = valueOf("--firmware");
        // FirmwareFileError returns 0 for a usable file; otherwise ENOENT gets its own text and
        // any other error gets the general one.
        if (const int error = FirmwareFileError(firmware); error != 0)
            return refuse(texts.Filled(error == ENOENT ? 10270 : 10271, {firmware}));
        invocation.firmware = AbsolutePath(firmware);
        // The parent of the absolute path, where the tool is run.
        invocation.firmwareFolder = fs::path(invocation.firmware).parent_path().string();
        if (has("--tool")) {
            if (!IsExecutableFile(valueOf("--tool")))
                return refuse(texts.Filled(10397, {valueOf("--tool")}));
            invocation.tool = AbsolutePath(valueOf("--tool"));
        } else {
            // Without --tool the command is always refused. A tool found beside the firmware is
            // named in the refusal, but it is not used.
            const std::string beside =
                invocation.firmwareFolder + "/" + std::string(kUpdateToolName);
            std::error_code error;
            // A program that came with the firmware runs only when the technician names it.
            if (fs::exists(beside, error))
                return refuse(texts.Filled(10390, {beside}));
            return refuse(texts(10091));
        }
        // A port without a number the tool can use is refused with that port's name.
        const auto comNumber = ComNumberForTool(invocation.Port());
        if (!comNumber)
            return refuse(texts.Filled(10391, {invocation.Port().name}));
        invocation.toolComNumber = *comNumber;
        // --yes is checked last, so every other problem is reported before the request for
        // confirmation.
        if (!has("--yes"))
            return refuse(texts(10392));
        invocation.inUpdateMode = has("--in-update-mode");
        break;
    }
    // These commands need nothing beyond the line settings and addresses already checked.
    case Command::Scan:
    case Command::ExtendedScan:
    case Command::Identify:
    case Command::Restart:
        break;
    }
    return invocation;
}

} // namespace koravin::cli
