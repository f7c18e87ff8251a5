/*
 * Turns the tool's -name=value arguments into ToolOptions or a message. A first pass keeps each
 * known option's value and notes the first problem. The log path is then set, and checks in a
 * fixed order return the first message that applies, so an unknown or repeated option outranks a
 * missing or bad value.
 */
#include "command_line.h"

#include "link/port_map.h"

#include <charconv>
#include <map>
#include <optional>

namespace koravin::update {

namespace {

constexpr std::uint32_t kHighestBaudRate = 4'000'000;
constexpr int kLongestTimeout = 600'000;

std::optional<long> Number(std::string_view text, long low, long high) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number within low..high inclusive; from_chars takes no leading '+'
    // or blanks, so "9600x" and " 9600" both fail.
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<int> ComNumber(std::string_view text) {
    // The prefix matches in any case by setting the lowercase bit. A 0 right after it refuses
    // leading zeros such as COM07.
    if (text.size() < 4 || (text[0] | 0x20) != 'c' || (text[1] | 0x20) != 'o' ||
        (text[2] | 0x20) != 'm' || text[3] == '0')
        return std::nullopt;
    const auto number = Number(text.substr(3), kFirstComNumber, kLastComNumber);
    return number ? std::optional<int>(static_cast<int>(*number)) : std::nullopt;
}

// "-name=", as the message names an option. (Appended rather than added: GCC 12 warns falsely
// about `"-" + std::string` in Release builds.)
std::string Option(std::string_view name) {
    return std::string("-").append(name).append("=");
}

} // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string_view>& arguments) {
    static constexpr std::string_view kNames[] = {"com", "baud", "timeout", "log", "artifact"};
    std::map<std::string_view, std::string_view> given;
    std::string problem;
    for (const std::string_view argument : arguments) {
        const std::size_t equals = argument.find('=');
        // The name lies between the dash and the first '='; without both, the name is empty and
        // the argument counts as unknown. "-log=a=b" gives the value "a=b".
        const std::string_view name = argument.starts_with('-') && equals != std::string_view::npos
                                          ? argument.substr(1, equals - 1)
                                          : std::string_view();
        bool known = false;
        for (const std::string_view candidate : kNames)
            known = known || name == candidate;
        if (!known) {
            // Only the first problem is kept, so the message names the earliest bad argument; for
            // a repeated name, emplace keeps its first value.
            if (problem.empty())
                problem = "unknown argument '" + std::string(argument) + "'";
            continue;
        }
        if (!given.emplace(name, argument.substr(equals + 1)).second && problem.empty())
            problem = Option(name) + " given twice";
    }

    ParsedCommandLine parsed;
    if (const auto log = given.find("log"); log != given.end())
        parsed.logPath = std::string(log->second);
    ToolOptions options;
    options.logPath = parsed.logPath;
    // Each failure returns a copy that carries the message and the log path already set.
    auto fail = [&](std::string message) {
        parsed.options = std::move(message);
        return parsed;
    };
    if (!problem.empty())
        return fail(problem);
    for (const std::string_view required : {"com", "baud", "log", "artifact"}) {
        if (!given.contains(required))
            return fail(Option(required) + " is missing");
    }
    const auto com = ComNumber(given["com"]);
    if (!com)
        return fail("-com= must name COM1 to COM254");
    options.comNumber = *com;
    const auto baud = Number(given["baud"], 1, kHighestBaudRate);
    if (!baud)
        return fail("-baud= must be a baud rate");
    options.baudRate = static_cast<std::uint32_t>(*baud);
    // Left out, the timeout stays at ToolOptions' default of 5000 ms.
    if (given.contains("timeout")) {
        const auto timeout = Number(given["timeout"], 1, kLongestTimeout);
        if (!timeout)
            return fail("-timeout= must be 1 to 600000 ms");
        options.timeout = std::chrono::milliseconds(*timeout);
    }
    // An empty -log= passes the missing check, since the option is present, and is refused here;
    // -artifact= is handled the same way.
    if (options.logPath.empty())
        return fail("-log= names no file");
    options.artifactPath = std::string(given["artifact"]);
    if (options.artifactPath.empty())
        return fail("-artifact= names no file");
    parsed.options = std::move(options);
    return parsed;
}

} // namespace koravin::update
