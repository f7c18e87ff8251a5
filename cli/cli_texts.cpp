/*
 * Turns numbered texts and codes into the command line's words. It picks the language from the
 * environment and fills %-placeholders. It renders reply statuses, serial failures, parity and
 * stop-bit codes for people and for JSON. Texts binds one language to the numbered text table,
 * while the free functions need no language.
 */
#include "cli_texts.h"

#include "bus/port_failure_text.h"

#include "link/line_settings.h"
#include "link/serial_error_hint.h"
#include "link/serial_port.h"

#include <cstdio>
#include <cstdlib>

namespace koravin::cli {

namespace {
std::string_view Environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable reads as empty, so the callers' fallbacks treat unset and empty alike.
    return value ? value : "";
}
} // namespace

LanguageId LanguageOfEnvironment() {
    std::string_view locale = Environment("LC_ALL");
    if (locale.empty())
        locale = Environment("LC_MESSAGES");
    if (locale.empty())
        locale = Environment("LANG");
    LanguageId language = 0;
    if (!locale.empty() && locale != "C" && locale != "POSIX") {
        // The first language of LANGUAGE says more than the locale, where there is one.
        const std::string_view preferred = Environment("LANGUAGE");
        // Only the part before the first colon counts: LANGUAGE=de:en uses de. An unset LANGUAGE
        // gives an empty first, so the locale decides.
        const std::string_view first = preferred.substr(0, preferred.find(':'));
        language = LanguageIdOfLocaleName(first.empty() ? locale : first);
    }
    return PrimaryLanguageOf(language) == -1 ? kUsEnglish : language;
}

std::string FillText(std::string_view format, std::initializer_list<std::string_view> values) {
    std::string text;
    auto value = values.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char next = i + 1 < format.size() ? format[i + 1] : '\0';
        // A placeholder is replaced only while values remain. With {"3"}, "%s of %d" gives "3 of
        // %d". Extra values are ignored, and a '%' at the very end is copied as it is.
        if (format[i] == '%' && (next == 's' || next == 'i' || next == 'u' || next == 'd') &&
            value != values.end()) {
            text += *value++;
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

std::string Texts::Filled(int number, std::initializer_list<std::string_view> values) const {
    return FillText(TextOf(number, m_language), values);
}

std::string Texts::ReplyError(const ReplyEvaluation& reply) const {
    switch (reply.status) {
    case ReplyStatus::NothingReceived:
        return (*this)(10060);
    case ReplyStatus::Mismatch: {
        std::string text = (*this)(10059);
        if (reply.errorCode) {
            char code[8];
            // The code gets at least two lower-case hex digits, so 4 becomes " 0x04". snprintf
            // cuts whatever does not fit in the eight bytes.
            std::snprintf(code, sizeof code, " 0x%.2x", *reply.errorCode);
            text += code;
        }
        return text;
    }
    case ReplyStatus::CrcMismatch:
        return (*this)(10058);
    case ReplyStatus::Accepted:
        return {};
    default:
        return (*this)(10061);
    }
}

std::string Texts::SerialFailure(const SerialError& failure, std::string_view port) const {
    // A port on the network names itself, and says what the technician can do there.
    if (failure.Failure().problem != PortProblem::None)
        return PortFailureText(failure.Failure(), failure.m_errorCode, m_language) + "\n";
    std::string text = failure.GetErrorText();
    // An empty system message is replaced by the bare number, for example "error 5\n".
    if (text.empty())
        text = "error " + std::to_string(failure.m_errorCode) + "\n";
    text = std::string(port) + ": " + text;
    // A hint number of 0 means there is no hint to add.
    if (const int hint = SerialErrorHintText(failure.m_errorCode))
        text += (*this)(hint) + "\n";
    return text;
}

std::string Texts::ParityName(int parityCode) const {
    switch (parityCode) {
    case ParityCode::Even:
        return (*this)(10007);
    case ParityCode::None:
        return (*this)(10009);
    case ParityCode::Odd:
        return (*this)(10010);
    default:
        return {};
    }
}

std::string_view ParityWord(int parityCode) {
    switch (parityCode) {
    case ParityCode::Even:
        return "even";
    case ParityCode::None:
        return "none";
    case ParityCode::Odd:
        return "odd";
    default:
        return {};
    }
}

int StopBitsNumber(int stopBitsCode) {
    return stopBitsCode == StopBitsCode::One ? 1 : stopBitsCode == StopBitsCode::Two ? 2 : 0;
}

} // namespace koravin::cli
