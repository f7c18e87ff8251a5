/*
 * Turns a telnet byte stream into events one byte at a time, and builds the byte sequences to
 * send. Feed is a state machine whose state, m_state, lasts across calls, so one reader must get
 * the bytes of one stream in order. Command handles the byte after IAC and picks the next state.
 * m_verb holds WILL, WONT, DO or DONT until its option byte arrives, and m_sub gathers a
 * subnegotiation until IAC SE. SubnegotiationBytes escapes its payload through EscapeData.
 */
#include "telnet_stream.h"

namespace koravin::telnet {

std::optional<Event> StreamReader::Feed(std::uint8_t byte) {
    switch (m_state) {
    case State::Data:
        // IAC emits nothing yet: only the next byte tells a data 0xFF from a command.
        if (byte == kIac) {
            m_state = State::Command;
            return std::nullopt;
        }
        return DataByte{byte};
    case State::Command:
        return Command(byte);
    case State::Option:
        m_state = State::Data;
        return Negotiation{m_verb, byte};
    case State::SubOption:
        // The payload is reset here, which also clears what a moved-out or broken-off
        // subnegotiation left behind.
        m_sub = {byte, {}};
        m_state = State::SubData;
        return std::nullopt;
    case State::SubData:
        // Bytes beyond kLongestSubnegotiation are dropped, but parsing goes on to IAC SE so the
        // stream stays in step: 70 payload bytes arrive as 64.
        if (byte == kIac)
            m_state = State::SubCommand;
        else if (m_sub.payload.size() < kLongestSubnegotiation)
            m_sub.payload.push_back(byte);
        return std::nullopt;
    case State::SubCommand:
        // A doubled IAC inside a subnegotiation is one payload byte: IAC SB 44 01 FF FF IAC SE
        // gives option 44 with payload {01, FF}.
        if (byte == kIac) {
            if (m_sub.payload.size() < kLongestSubnegotiation)
                m_sub.payload.push_back(byte);
            m_state = State::SubData;
            return std::nullopt;
        }
        if (byte == kSe) {
            m_state = State::Data;
            return std::move(m_sub);
        }
        // Broken off: the subnegotiation is dropped, the command after IAC counts.
        return Command(byte);
    }
    return std::nullopt;
}

std::optional<Event> StreamReader::Command(std::uint8_t byte) {
    switch (byte) {
    case kIac:
        m_state = State::Data;
        return DataByte{kIac};
    case kWill:
    case kWont:
    case kDo:
    case kDont:
        m_verb = byte;
        m_state = State::Option;
        return std::nullopt;
    case kSb:
        m_state = State::SubOption;
        return std::nullopt;
    default:
        // NOP, DM, BRK, IP, AO, AYT, EC, EL, GA, a stray SE, or no command at all: skipped.
        m_state = State::Data;
        return std::nullopt;
    }
}

ByteFrame EscapeData(const ByteFrame& data) {
    ByteFrame escaped;
    // The extra 4 leaves room for a few doubled bytes without reallocating; more still work.
    escaped.reserve(data.size() + 4);
    for (std::uint8_t byte : data) {
        escaped.push_back(byte);
        if (byte == kIac)
            escaped.push_back(kIac);
    }
    return escaped;
}

ByteFrame NegotiationBytes(std::uint8_t verb, std::uint8_t option) {
    return {kIac, verb, option};
}

// Only the payload is escaped, never the framing: option 44 with payload {FF} gives IAC SB 44 FF
// FF IAC SE.
ByteFrame SubnegotiationBytes(std::uint8_t option, const ByteFrame& payload) {
    ByteFrame bytes{kIac, kSb, option};
    const ByteFrame escaped = EscapeData(payload);
    bytes.insert(bytes.end(), escaped.begin(), escaped.end());
    bytes.push_back(kIac);
    bytes.push_back(kSe);
    return bytes;
}

} // namespace koravin::telnet
