#pragma once

#include "byte_frame.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace koravin {

class SerialPort;

// The function codes the tool sends.
namespace FunctionCode {
constexpr int ReadHoldingRegisters = 3;
constexpr int WriteMultipleRegisters = 16;
constexpr int DeviceIdentification = 43; // with MEI type 14, read device identification
} // namespace FunctionCode

// How a reply was classified.
enum class ResponseStatus : int {
    Accepted = 1,         // address, function code and CRC match
    CrcMismatch = -1,     // the CRC does not match
    Mismatch = -2,        // slave address or function code differs (every exception reply too)
    NothingReceived = -3, // the receive queue was empty
};

// The master side of Modbus RTU: builds requests for functions 3, 16 and 43/14 and classifies
// whatever the receive queue holds after the caller's wait. Holds no state besides the CRC tables.
class ModbusMaster {
public:
    // CRC-16/MODBUS (reflected polynomial 0xA001, initial 0xFFFF); the low byte is sent first.
    // The length is taken modulo 65536.
    static std::uint16_t Crc16(const std::uint8_t* data, std::size_t length) noexcept;
    // Appends the CRC of the frame, low byte first.
    static void AppendCrc(ByteFrame& frame);
    // Whether the last two bytes are the CRC of the bytes before them (false below two bytes).
    static bool EndsWithCrc(const ByteFrame& frame) noexcept;

    // Replaces frame with a request. Function 43: a is the read device ID code, c the object id
    // (MEI type 14). Every other function: a is the first register, b the count (low 16 bits
    // each); function 16 then appends the byte count 2*b and the bytes of data, which the caller
    // sizes to exactly 2*b. Functions other than 3, 16 and 43 are built like function 3.
    static void BuildRequest(ByteFrame& frame, int slave, int function, int a, int b, int c,
                             const ByteFrame& data = {});

    // Reads everything the queue holds now and classifies it against the request. Checks only
    // the first two bytes and the CRC: callers parse the rest within the reply's size. A reply of
    // one byte that matches the slave address cannot show its function code and counts as
    // Mismatch. Raises SerialError from the port.
    static ResponseStatus ReadResponse(SerialPort& port, const ByteFrame& request,
                                       ByteFrame& response);

    // The table pair of the table-driven CRC, generated from the polynomial.
    static const std::array<std::uint8_t, 256> m_crcHi;
    static const std::array<std::uint8_t, 256> m_crcLo;
};

} // namespace koravin
