/*
 * Turns command-line text into the simulator's line settings and device descriptions, and supplies
 * a fixed demo set. ParseDeviceArgument splits an argument such as COM3:7@9600,even,1,factor=5
 * into port, address, line and options, sharing the line parser with ParseLineSettings. Each
 * failure returns a message in place of a result, and ParseDeviceArgument prefixes its messages
 * with the quoted argument.
 */
#include "device_argument.h"

#include "link/port_map.h"
#include "link/register_map.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace koravin::sim {

namespace {

// Always yields at least one part: empty text gives one empty part, and a trailing separator gives
// an empty last part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        // For the last part end is npos, and substr then takes the rest of the text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

std::optional<int> Number(std::string_view text, int low, int high) {
    return ParseWholeNumber(text, low, high);
}

// The line of fields [0, 3): <baud>, <parity>, <stop>.
std::variant<LineSettings, std::string> LineOf(const std::vector<std::string_view>& fields) {
    LineSettings line;
    // The wide range only screens out non-numbers; BaudIndexOf decides which rates are accepted.
    const auto baud = Number(fields[0], 1, 1'000'000);
    if (!baud || !BaudIndexOf(static_cast<std::uint32_t>(*baud)))
        return "the baud rate must be 4800, 9600, 19200, 57600 or 115200";
    line.baudRate = static_cast<std::uint32_t>(*baud);

    if (fields[1] == "none")
        line.parity = ParityCode::None;
    else if (fields[1] == "even")
        line.parity = ParityCode::Even;
    else if (fields[1] == "odd")
        line.parity = ParityCode::Odd;
    else
        return "the parity must be none, even or odd";

    if (fields[2] == "1")
        line.stopBits = StopBitsCode::One;
    else if (fields[2] == "2")
        line.stopBits = StopBitsCode::Two;
    else
        return "the stop bits must be 1 or 2";
    return line;
}

bool StartsWithCom(std::string_view text) {
    // Clearing bit 0x20 upper-cases ASCII letters, so com3 and COM3 both pass.
    return text.size() >= 3 && std::equal(text.begin(), text.begin() + 3, "COM",
                                          [](char a, char b) { return (a & ~0x20) == b; });
}

} // namespace

std::optional<int> ParseWholeNumber(std::string_view text, int low, int high) {
    int value = 0;
    // from_chars takes no leading space or plus sign and reports an out-of-range value as an
    // error; the end check refuses trailing text such as 12a, and empty text fails.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

std::variant<LineSettings, std::string> ParseLineSettings(std::string_view text) {
    const auto fields = Split(text, ',');
    if (fields.size() != 3)
        return "expected <baud>,<parity>,<stop>";
    return LineOf(fields);
}

std::variant<DeviceArgument, std::string> ParseDeviceArgument(std::string_view text) {
    std::string quoted(1, '\'');
    quoted += text;
    quoted += "': ";
    const std::size_t colon = text.find(':');
    const std::size_t at = text.find('@');
    // The @ must follow the colon; in COM3:7@9600,even,1 the colon is at 4 and the @ at 6.
    if (colon == std::string_view::npos || at == std::string_view::npos || at < colon)
        return quoted + "expected COM<n>:<address>@<baud>,<parity>,<stop>";

    DeviceArgument device;
    const std::string_view com = text.substr(0, colon);
    const auto number =
        StartsWithCom(com) ? Number(com.substr(3), kFirstComNumber, kLastComNumber) : std::nullopt;
    if (!number)
        return quoted + "the port must be COM1 to COM254";
    device.comNumber = *number;

    // The text between colon and @, the 7 in COM3:7@9600,even,1.
    const auto address = Number(text.substr(colon + 1, at - colon - 1), 1, 248);
    if (!address)
        return quoted + "the address must be 1 to 248";
    device.address = *address;

    const auto fields = Split(text.substr(at + 1), ',');
    // Fields 0..2 are the line; any further fields are options.
    if (fields.size() < 3)
        return quoted + "expected <baud>,<parity>,<stop> after the address";
    auto line = LineOf(fields);
    if (const auto* problem = std::get_if<std::string>(&line))
        return quoted + *problem;
    device.line = std::get<LineSettings>(line);

    // Options apply in order, so a later one of the same kind overrides an earlier:
    // ident=off,ident=on leaves identification on.
    for (std::size_t i = 3; i < fields.size(); ++i) {
        const std::string_view option = fields[i];
        if (option.starts_with("factor=")) {
            const auto factor = Number(option.substr(7), 1, 10);
            if (!factor)
                return quoted + "factor must be 1 to 10";
            device.conversionFactor = *factor;
        } else if (option.starts_with("delay=")) {
            const auto delay = Number(option.substr(6), 0, 60'000);
            if (!delay)
                return quoted + "delay must be 0 to 60000 ms";
            device.options.extraDelay = std::chrono::milliseconds(*delay);
        } else if (option == "ident=off") {
            device.options.identification = false;
        } else if (option == "ident=on") {
            device.options.identification = true;
        } else if (option == "mode=update") {
            device.options.startInUpdateMode = true;
        } else if (option == "transfer=fail") {
            device.options.failTransfers = true;
        } else {
            return quoted + "unknown option '" + std::string(option) +
                   "' (factor=<n>, delay=<ms>, ident=off, mode=update, transfer=fail)";
        }
    }
    return device;
}

std::vector<DeviceArgument> DemoDevices() {
    auto device = [](int address, std::uint32_t baud, int parity, int stopBits, int factor) {
        DeviceArgument device;
        device.comNumber = 3;
        device.address = address;
        device.line = {baud, parity, stopBits};
        device.conversionFactor = factor;
        return device;
    };
    // All four share COM3 but differ in line settings, so under exact matching a master at 9600,
    // even, 1 stop bit reaches only addresses 1 and 7.
    return {
        device(1, 9600, ParityCode::Even, StopBitsCode::One, 1),
        device(7, 9600, ParityCode::Even, StopBitsCode::One, 5),
        device(12, 19200, ParityCode::None, StopBitsCode::One, 1),
        device(33, 9600, ParityCode::Odd, StopBitsCode::Two, 2),
    };
}

} // namespace koravin::sim
