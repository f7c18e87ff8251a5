// What a serial failure says, the same on every system: the codes are the system's own.
#include "serial_port.h"

#include "serial_error_hint.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace koravin {

bool SerialError::GetErrorMessage(char* buffer, unsigned maxLength, unsigned* helpContext) const {
    if (helpContext)
        *helpContext = 0;
    std::string text;
    // A failure with a problem set gets the tool's own text; only a bare error code falls back to
    // the system's message.
    if (m_failure.problem != PortProblem::None) {
        text = EnglishTextOf(m_failure, m_errorCode);
    } else {
        text = SystemMessageOf(m_errorCode);
        if (!text.empty())
            text += '\n'; // the system's texts end with a line break
    }
    // The text is cut to maxLength − 1 bytes and always terminated; with maxLength 0 the buffer
    // stays untouched, yet the result still tells whether there was text.
    if (maxLength > 0) {
        const std::size_t length = std::min<std::size_t>(text.size(), maxLength - 1);
        std::memcpy(buffer, text.data(), length);
        buffer[length] = '\0';
    }
    return !text.empty();
}

bool SerialError::PortVanished() const noexcept {
    // Lost host, unreachable or dropped connection count as vanished; other problems don't, and
    // only a failure without a problem is judged by its code.
    switch (m_failure.problem) {
    case PortProblem::HostNotFound:
    case PortProblem::Unreachable:
    case PortProblem::ConnectionLost:
        return true;
    case PortProblem::BadEntry:
    case PortProblem::NotRfc2217:
    case PortProblem::NoAnswer:
    case PortProblem::SettingRefused:
    case PortProblem::NotModbusTcp:
    case PortProblem::RequestsOnly:
    case PortProblem::ServerSaid:
    case PortProblem::Flooding:
        return false;
    case PortProblem::None:
        break;
    }
    return PortVanishedCode(m_errorCode);
}

std::string SerialError::GetErrorText() const {
    std::array<char, 4096> buffer{};
    // Texts longer than 4095 bytes come back cut.
    GetErrorMessage(buffer.data(), static_cast<unsigned>(buffer.size()));
    return buffer.data();
}

} // namespace koravin
