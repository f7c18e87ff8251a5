#include "modbus_master.h"

#include "serial_port.h"

#include <algorithm>

namespace koravin {

namespace {

// The reference tables are the bytes of the reflected CRC-16 (0xA001) of each single byte value,
// split into the byte that is XORed into the running high register and the one that becomes the
// new low register.
constexpr std::uint16_t CrcOfByte(unsigned value) {
    std::uint16_t crc = static_cast<std::uint16_t>(value);
    for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<std::uint16_t>((crc & 1U) ? (crc >> 1) ^ 0xA001U : crc >> 1);
    return crc;
}

constexpr std::array<std::uint8_t, 256> MakeTable(bool high) {
    std::array<std::uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        const std::uint16_t crc = CrcOfByte(i);
        table[i] = static_cast<std::uint8_t>(high ? crc & 0xFFU : crc >> 8);
    }
    return table;
}

constexpr auto kCrcHi = MakeTable(true);
constexpr auto kCrcLo = MakeTable(false);

static_assert(kCrcHi[0] == 0x00 && kCrcHi[1] == 0xC1 && kCrcHi[2] == 0x81 && kCrcHi[3] == 0x40 &&
              kCrcHi[4] == 0x01 && kCrcHi[5] == 0xC0 && kCrcHi[6] == 0x80 && kCrcHi[7] == 0x41);
static_assert(kCrcLo[0] == 0x00 && kCrcLo[1] == 0xC0 && kCrcLo[2] == 0xC1 && kCrcLo[3] == 0x01 &&
              kCrcLo[4] == 0xC3 && kCrcLo[5] == 0x03 && kCrcLo[6] == 0x02 && kCrcLo[7] == 0xC2);

// The longest RTU frame: address, 253 bytes of protocol data and the CRC.
constexpr std::uint32_t kMaxReplyLength = 256;

void AppendWord(ByteFrame& frame, int value) {
    frame.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

} // namespace

const std::array<std::uint8_t, 256> ModbusMaster::m_crcHi = kCrcHi;
const std::array<std::uint8_t, 256> ModbusMaster::m_crcLo = kCrcLo;

std::uint16_t ModbusMaster::Crc16(const std::uint8_t* data, std::size_t length) noexcept {
    length &= 0xFFFFU;
    std::uint8_t hi = 0xFF;
    std::uint8_t lo = 0xFF;
    for (std::size_t k = 0; k < length; ++k) {
        const std::uint8_t i = data[k] ^ hi;
        hi = kCrcHi[i] ^ lo;
        lo = kCrcLo[i];
    }
    return static_cast<std::uint16_t>(lo << 8 | hi);
}

void ModbusMaster::BuildRequest(ByteFrame& frame, int slave, int function, int a, int b, int c,
                                const ByteFrame& data) {
    frame.clear();
    frame.push_back(static_cast<std::uint8_t>(slave & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(function & 0xFF));
    if (function == FunctionCode::DeviceIdentification) {
        frame.push_back(14);
        frame.push_back(static_cast<std::uint8_t>(a & 0xFF));
        frame.push_back(static_cast<std::uint8_t>(c & 0xFF));
    } else {
        AppendWord(frame, a);
        AppendWord(frame, b);
        if (function == FunctionCode::WriteMultipleRegisters) {
            // In unsigned arithmetic: twice a large count would overflow an int.
            frame.push_back(static_cast<std::uint8_t>((2U * static_cast<unsigned>(b)) & 0xFFU));
            frame.insert(frame.end(), data.begin(), data.end());
        }
    }
    AppendCrc(frame);
}

void ModbusMaster::AppendCrc(ByteFrame& frame) {
    const std::uint16_t crc = Crc16(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

bool ModbusMaster::EndsWithCrc(const ByteFrame& frame) noexcept {
    if (frame.size() < 2)
        return false;
    const std::uint16_t crc = Crc16(frame.data(), frame.size() - 2);
    return (crc & 0xFF) == frame[frame.size() - 2] && (crc >> 8) == frame.back();
}

ResponseStatus ModbusMaster::ReadResponse(SerialPort& port, const ByteFrame& request,
                                          ByteFrame& response) {
    response.clear();
    const std::uint32_t waiting = port.GetInputQueueLength();
    if (waiting == 0)
        return ResponseStatus::NothingReceived;
    // A driver that reports more than it has must not make us hold more than a reply can be.
    response.reserve(std::min<std::uint32_t>(waiting, kMaxReplyLength));
    for (std::uint32_t k = 0; k < waiting; ++k)
        response.push_back(port.ReadByte());

    if (request.empty() || response[0] != request[0])
        return ResponseStatus::Mismatch;
    if (response.size() < 2 || request.size() < 2 || response[1] != request[1])
        return ResponseStatus::Mismatch;
    if (!EndsWithCrc(response))
        return ResponseStatus::CrcMismatch;
    return ResponseStatus::Accepted;
}

} // namespace koravin
