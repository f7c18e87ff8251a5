/*
 * Turns a PortFailure into the text shown for it in the chosen language. Each problem picks a
 * pattern text by number, and FillPattern fills it with the port name first and then that
 * problem's details. SettingText maps the port setting that went unanswered or was refused to the
 * number of its own text, looked up in the same language. Problems that carry a system error
 * number take its message from SystemMessageOf.
 */
#include "port_failure_text.h"

#include "traffic/traffic_text.h"

#include "link/string_table.h"

namespace koravin {

namespace {

// None, and any value outside the listed enumerators, leaves the switch and gets the number after
// it.
int SettingText(PortSetting setting) {
    switch (setting) {
    case PortSetting::BaudRate:
        return 10004;
    case PortSetting::Parity:
        return 10005;
    case PortSetting::StopBits:
        return 10006;
    case PortSetting::DataBits:
        return 10347;
    case PortSetting::Purge:
        return 10348;
    case PortSetting::None:
        break;
    }
    return 10349;
}

} // namespace

std::string PortFailureText(const PortFailure& failure, std::uint32_t code, LanguageId language) {
    const auto text = [language](int number) { return TextOf(number, language); };
    const std::string& port = failure.port;
    switch (failure.problem) {
    case PortProblem::BadEntry:
        return FillPattern(text(10340), {port, failure.text});
    case PortProblem::HostNotFound:
        return FillPattern(text(10341), {port, failure.text});
    case PortProblem::Unreachable:
        // Only this case uses the code parameter; ConnectionLost takes its error number from
        // failure.cause instead.
        return FillPattern(text(10342), {port, SystemMessageOf(code)});
    case PortProblem::NotRfc2217:
        return FillPattern(text(10343), {port});
    case PortProblem::NoAnswer:
        return FillPattern(text(10344), {port, text(SettingText(failure.setting))});
    case PortProblem::SettingRefused:
        return FillPattern(text(10345), {port, text(SettingText(failure.setting)),
                                         failure.requested, failure.answered});
    case PortProblem::ConnectionLost:
        // A cause of zero has no system message, so a text from the table is shown in its place.
        return FillPattern(text(10346),
                           {port, failure.cause != 0
                                      ? SystemMessageOf(static_cast<std::uint32_t>(failure.cause))
                                      : std::string(text(10350))});
    case PortProblem::NotModbusTcp:
        return FillPattern(text(10450), {port});
    case PortProblem::RequestsOnly:
        return FillPattern(text(10451), {port});
    case PortProblem::ServerSaid:
        return FillPattern(text(10455), {port, failure.text});
    case PortProblem::Flooding:
        return FillPattern(text(10456), {port});
    case PortProblem::None:
        break;
    }
    // None and any problem not listed give an empty string, which the header promises for None.
    return {};
}

} // namespace koravin
