#pragma once

#include "byte_frame.h"

#include <cstdint>
#include <optional>
#include <string>

namespace koravin::com_port_option {

// The commands of the telnet COM-PORT-OPTION (RFC 2217), as the client sends them; the server
// answers each with the same command plus kServerOffset.
constexpr std::uint8_t kSignature = 0;
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kNotifyLineState = 6;
constexpr std::uint8_t kNotifyModemState = 7;
constexpr std::uint8_t kFlowControlSuspend = 8;
constexpr std::uint8_t kFlowControlResume = 9;
constexpr std::uint8_t kSetLineStateMask = 10;
constexpr std::uint8_t kSetModemStateMask = 11;
constexpr std::uint8_t kPurgeData = 12;
constexpr std::uint8_t kServerOffset = 100;

// Values of SET-PARITY and SET-STOPSIZE; 0 asks for the current value.
constexpr std::uint8_t kAskCurrent = 0;
constexpr std::uint8_t kParityNone = 1;
constexpr std::uint8_t kParityOdd = 2;
constexpr std::uint8_t kParityEven = 3;
constexpr std::uint8_t kParityMark = 4;
constexpr std::uint8_t kParitySpace = 5;
constexpr std::uint8_t kStopOne = 1;
constexpr std::uint8_t kStopTwo = 2;
constexpr std::uint8_t kStopOneAndHalf = 3;
// SET-CONTROL: no flow control in either direction.
constexpr std::uint8_t kNoFlowControl = 1;
// PURGE-DATA: the server's buffer of what came from the serial line and is not yet sent.
constexpr std::uint8_t kPurgeReceiveBuffer = 1;
constexpr std::uint8_t kPurgeTransmitBuffer = 2;
constexpr std::uint8_t kPurgeBothBuffers = 3;

// The tool's ParityCode and StopBitsCode in the option's values, and back; an unknown code asks
// for the current value (kAskCurrent), as an unknown code keeps a local port's setting.
std::uint8_t ParityValueOf(int parityCode);
std::optional<int> ParityCodeOf(std::uint8_t value);
std::uint8_t StopSizeValueOf(int stopBitsCode);
std::optional<int> StopBitsCodeOf(std::uint8_t value);

// The values as a message names them: "even", "none", "1", "1.5", "2", "value 9".
std::string ParityText(std::uint8_t value);
std::string StopSizeText(std::uint8_t value);

// The payload of a command (without the telnet framing): the command and its value, the baud
// rate as four bytes in network order.
ByteFrame Command(std::uint8_t command, std::uint8_t value);
ByteFrame BaudRateCommand(std::uint8_t command, std::uint32_t baudRate);
// A baud rate's four bytes from a payload after its command byte; none if they are missing.
std::optional<std::uint32_t> BaudRateOf(const ByteFrame& payload);

} // namespace koravin::com_port_option
