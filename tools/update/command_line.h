#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace koravin::update {

// The update tool's command line, as the register window starts it:
//   ezbl_comm -com=COM<n> -baud=<rate> -timeout=<ms> -log=<path> -artifact=<path>
// Each option is one argument; the paths are taken as they are, blanks and quotes included.
struct ToolOptions {
    int comNumber = 0;
    std::uint32_t baudRate = 0;
    std::chrono::milliseconds timeout{5000};
    std::string logPath;
    std::string artifactPath;
};

// What the command line says, or a message about what is wrong with it. Only -timeout may be
// left out. `logPath` is filled whenever -log= was given, also when something else is wrong, so
// that the message can still go to the log.
struct ParsedCommandLine {
    std::variant<ToolOptions, std::string> options;
    std::string logPath;
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string_view>& arguments);

} // namespace koravin::update
