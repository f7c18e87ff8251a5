/*
 * Turns the plain values of a PortFailure into an English message for the command line and the
 * log. SystemMessageOf gives the system's text for an errno value, and it is empty for a value
 * that cannot be an errno or that glibc does not know. EnglishTextOf picks one sentence per
 * PortProblem and builds it from the port's name, the failure's texts, and NameOf's phrase for the
 * line setting involved. It falls back to SystemMessageOf for the system's own codes. Every
 * non-empty message ends with one line break.
 */
#include "port_failure.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace koravin {

namespace {

// The phrase for the setting, as it is put into the NoAnswer and SettingRefused sentences.
const char* NameOf(PortSetting setting) {
    switch (setting) {
    case PortSetting::BaudRate:
        return "the baud rate";
    case PortSetting::DataBits:
        return "the data bits";
    case PortSetting::Parity:
        return "the parity";
    case PortSetting::StopBits:
        return "the stop bits";
    case PortSetting::Purge:
        return "the purge of its receive buffer";
    case PortSetting::None:
        break;
    }
    // Reached for None and for any value the switch does not list, so every setting still gets a
    // phrase.
    return "the COM port option";
}

} // namespace

// glibc tells known codes apart (strerrordesc_np); the text itself follows the locale's message
// language.
std::string SystemMessageOf(std::uint32_t code) {
    // A value above INT_MAX cannot be an errno, so it gives no message rather than being cast to a
    // negative int.
    if (code > static_cast<std::uint32_t>(INT_MAX))
        return {};
    const int error = static_cast<int>(code);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    // glibc returns null here for a code it does not know, so such a code gives an empty text
    // rather than a made-up "Unknown error N".
    if (strerrordesc_np(error) == nullptr)
        return {};
#endif
    char buffer[256];
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    // The GNU form returns a pointer, either to buffer or to a static text. It is copied into the
    // returned string before buffer goes out of scope.
    return strerror_r(error, buffer, sizeof buffer);
#else
    // The XSI form returns 0 on success, with the text written into buffer.
    if (strerror_r(error, buffer, sizeof buffer) != 0)
        return {};
    return buffer;
#endif
}

std::string EnglishTextOf(const PortFailure& failure, std::uint32_t systemCode) {
    const std::string& port = failure.port;
    std::string text;
    switch (failure.problem) {
    case PortProblem::None:
        // With no problem named, the text is the system's message alone, and it may be empty.
        text = SystemMessageOf(systemCode);
        break;
    case PortProblem::BadEntry:
        text = port +
               " is neither a link to a device nor a port address of the form "
               "rfc2217://host:port, tcp://host:port or mbtcp://host[:port] (?latency=MS may "
               "follow): \"" +
               failure.text + "\"";
        break;
    case PortProblem::HostNotFound:
        text = port + ": the host name is not known (" + failure.text + ")";
        break;
    case PortProblem::Unreachable:
        text = port + ": cannot connect (" + SystemMessageOf(systemCode) + ")";
        break;
    case PortProblem::NotRfc2217:
        text = port + ": the server refuses the COM port option of RFC 2217, so the line settings "
                      "cannot be set (a port that passes the frames through as they are is tcp://)";
        break;
    case PortProblem::NoAnswer:
        text = port + ": the server did not answer " + NameOf(failure.setting) + " in time";
        break;
    case PortProblem::SettingRefused:
        // For example, a refused baud rate reads "<port>: the server did not take the baud rate
        // 19200, it answered 9600".
        text = port + ": the server did not take " + NameOf(failure.setting) + " " +
               failure.requested + ", it answered " + failure.answered;
        break;
    case PortProblem::ConnectionLost:
        // A cause of 0 means the server closed the connection itself, so there is no system code
        // to describe.
        text = port + ": the connection was lost (" +
               (failure.cause != 0 ? SystemMessageOf(static_cast<std::uint32_t>(failure.cause))
                                   : std::string("closed by the server")) +
               ")";
        break;
    case PortProblem::NotModbusTcp:
        text = port + ": the server does not speak Modbus TCP (for a port that passes the frames "
                      "through as they are: tcp://, for RFC 2217: rfc2217://)";
        break;
    case PortProblem::ServerSaid:
        text = port + ": the server closed the connection, saying \"" + failure.text + "\"";
        break;
    case PortProblem::Flooding:
        text = port + ": the server sends without pause, far more than a device answers; what "
                      "did not fit was dropped";
        break;
    case PortProblem::RequestsOnly:
        text = port + ": a Modbus TCP gateway carries Modbus requests only, not the raw line that "
                      "a firmware update needs; connect the device directly or through rfc2217://";
        break;
    }
    // An empty text, such as None with a code the system has no message for, stays empty instead
    // of becoming a lone line break.
    if (!text.empty())
        text += '\n';
    return text;
}

} // namespace koravin
