#pragma once

#include "bus/reply_evaluation.h"

#include "link/string_table.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace koravin {
class SerialError;
}

namespace koravin::cli {

// The language of the command line's texts when --language does not choose: the locale's, read
// from the environment as the windows' toolkit reads it (LC_ALL, LC_MESSAGES, LANG, and the
// first of LANGUAGE where a locale is set), if it is a German or English variant the tool knows;
// US English otherwise.
LanguageId LanguageOfEnvironment();

// The numbered texts in one language.
class Texts {
public:
    explicit Texts(LanguageId language) : m_language(language) {}
    LanguageId Language() const { return m_language; }

    std::string operator()(int number) const { return std::string(TextOf(number, m_language)); }
    // The text with its %s, %i, %u and %d filled in order by the values.
    std::string Filled(int number, std::initializer_list<std::string_view> values) const;

    // The error cell of a reading as the register list shows it: 10060, 10059 with the error
    // code, 10058, or 10061.
    std::string ReplyError(const ReplyEvaluation& reply) const;
    // A serial failure, naming the port once, with a line end: the system's message and the hint
    // where the technician can act, or for a port on the network what went wrong there.
    std::string SerialFailure(const SerialError& failure, std::string_view port) const;
    // The parity as the device list shows it (even, no, odd).
    std::string ParityName(int parityCode) const;

private:
    LanguageId m_language;
};

std::string FillText(std::string_view format, std::initializer_list<std::string_view> values);

// The parity as JSON carries it: even, none, odd (empty for a code without a name).
std::string_view ParityWord(int parityCode);
// The number of stop bits of a StopBitsCode: 1 or 2 (0 for a code without a number).
int StopBitsNumber(int stopBitsCode);

} // namespace koravin::cli
