#pragma once

#include "byte_frame.h"

#include <cstdint>
#include <optional>
#include <variant>

namespace koravin::telnet {

// The telnet bytes (RFC 854) that RFC 2217 rides on.
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kIac = 255;

// Options.
constexpr std::uint8_t kBinary = 0;          // RFC 856
constexpr std::uint8_t kSuppressGoAhead = 3; // RFC 858
constexpr std::uint8_t kComPortOption = 44;  // RFC 2217

// A longer subnegotiation is cut here: RFC 2217's are a few bytes.
constexpr std::size_t kLongestSubnegotiation = 64;

struct DataByte {
    std::uint8_t value;
};
// WILL, WONT, DO or DONT an option.
struct Negotiation {
    std::uint8_t verb;
    std::uint8_t option;
};
// IAC SB option payload IAC SE, the payload's doubled 0xFF taken as one.
struct Subnegotiation {
    std::uint8_t option;
    ByteFrame payload;
};
using Event = std::variant<DataByte, Negotiation, Subnegotiation>;

// Splits a telnet byte stream into data bytes and commands, in order. IAC IAC is the data byte
// 0xFF. Other two-byte commands (NOP, GA, AYT, ...) and an IAC before a byte that is no command
// are skipped; a subnegotiation broken off by another command is dropped and the command taken.
// Pure: it knows nothing of sockets.
class StreamReader {
public:
    // The event this byte completes, if any.
    std::optional<Event> Feed(std::uint8_t byte);

private:
    enum class State : std::uint8_t { Data, Command, Option, SubOption, SubData, SubCommand };

    std::optional<Event> Command(std::uint8_t byte);

    State m_state = State::Data;
    std::uint8_t m_verb = 0;
    Subnegotiation m_sub{};
};

// Data for the stream: every 0xFF doubled.
ByteFrame EscapeData(const ByteFrame& data);
// IAC verb option.
ByteFrame NegotiationBytes(std::uint8_t verb, std::uint8_t option);
// IAC SB option payload IAC SE, 0xFF in the payload doubled.
ByteFrame SubnegotiationBytes(std::uint8_t option, const ByteFrame& payload);

} // namespace koravin::telnet
