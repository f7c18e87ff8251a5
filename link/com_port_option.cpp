/*
 * Translates between the tool's parity and stop-bit codes and the COM-PORT-OPTION values, in both
 * directions, and names those values for messages. It also builds the payloads of commands and
 * reads a baud rate back from one. Each conversion is a switch on the value, and an unknown value
 * falls to a default branch.
 */
#include "com_port_option.h"

#include "line_settings.h"

namespace koravin::com_port_option {

// The codes follow the dialog's button order, Even 0 to Space 4, while the option numbers None 1
// to Space 5. So each code is matched by name rather than by arithmetic, and an unknown code asks
// for the current value.
std::uint8_t ParityValueOf(int parityCode) {
    switch (parityCode) {
    case ParityCode::None:
        return kParityNone;
    case ParityCode::Odd:
        return kParityOdd;
    case ParityCode::Even:
        return kParityEven;
    case ParityCode::Mark:
        return kParityMark;
    case ParityCode::Space:
        return kParitySpace;
    default:
        return kAskCurrent;
    }
}

// Both kAskCurrent (0) and any value above 5 give none, so a server's reply of 0 is not taken as a
// setting.
std::optional<int> ParityCodeOf(std::uint8_t value) {
    switch (value) {
    case kParityNone:
        return ParityCode::None;
    case kParityOdd:
        return ParityCode::Odd;
    case kParityEven:
        return ParityCode::Even;
    case kParityMark:
        return ParityCode::Mark;
    case kParitySpace:
        return ParityCode::Space;
    default:
        return std::nullopt;
    }
}

// StopBitsCode::OneAndHalf is 1 but the option's one and a half is 3, so these cannot be mapped by
// offset either.
std::uint8_t StopSizeValueOf(int stopBitsCode) {
    switch (stopBitsCode) {
    case StopBitsCode::One:
        return kStopOne;
    case StopBitsCode::OneAndHalf:
        return kStopOneAndHalf;
    case StopBitsCode::Two:
        return kStopTwo;
    default:
        return kAskCurrent;
    }
}

std::optional<int> StopBitsCodeOf(std::uint8_t value) {
    switch (value) {
    case kStopOne:
        return StopBitsCode::One;
    case kStopOneAndHalf:
        return StopBitsCode::OneAndHalf;
    case kStopTwo:
        return StopBitsCode::Two;
    default:
        return std::nullopt;
    }
}

std::string ParityText(std::uint8_t value) {
    switch (value) {
    case kParityNone:
        return "none";
    case kParityOdd:
        return "odd";
    case kParityEven:
        return "even";
    case kParityMark:
        return "mark";
    case kParitySpace:
        return "space";
    default:
        // A value outside the table is shown as its number, so 9 reads "value 9".
        return "value " + std::to_string(value);
    }
}

std::string StopSizeText(std::uint8_t value) {
    switch (value) {
    case kStopOne:
        return "1";
    case kStopOneAndHalf:
        return "1.5";
    case kStopTwo:
        return "2";
    default:
        return "value " + std::to_string(value);
    }
}

ByteFrame Command(std::uint8_t command, std::uint8_t value) {
    return {command, value};
}

ByteFrame BaudRateCommand(std::uint8_t command, std::uint32_t baudRate) {
    // The rate is split most significant byte first. For example, 9600 (0x2580) gives {command,
    // 0x00, 0x00, 0x25, 0x80}.
    return {command, static_cast<std::uint8_t>(baudRate >> 24),
            static_cast<std::uint8_t>(baudRate >> 16), static_cast<std::uint8_t>(baudRate >> 8),
            static_cast<std::uint8_t>(baudRate)};
}

std::optional<std::uint32_t> BaudRateOf(const ByteFrame& payload) {
    // payload[0] is the command byte, so five bytes are needed; any bytes after the fifth are
    // ignored.
    if (payload.size() < 5)
        return std::nullopt;
    return static_cast<std::uint32_t>(payload[1]) << 24 |
           static_cast<std::uint32_t>(payload[2]) << 16 |
           static_cast<std::uint32_t>(payload[3]) << 8 | static_cast<std::uint32_t>(payload[4]);
}

} // namespace koravin::com_port_option
