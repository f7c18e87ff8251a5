// Reply classification on a port that hands out the fuzzer's bytes. The first byte chooses the
// request (slave and function) and whether the port is honest or reports more bytes than it has,
// as a driver might after the adapter vanished. Checked against a bitwise CRC and the rules read
// literally.
#include "link/modbus_master.h"
#include "link/serial_port.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using koravin::ByteFrame;
using koravin::ModbusMaster;
using koravin::ResponseStatus;

class FuzzPort final : public koravin::SerialPort {
public:
    FuzzPort(const std::uint8_t* data, std::size_t size, std::uint32_t claimed)
        : m_data(data), m_size(size), m_claimed(claimed) {}
    std::uint32_t GetInputQueueLength() override { return m_claimed; }
    std::uint8_t ReadByte() override {
        if (m_read >= m_size)
            throw koravin::SerialError(EIO); // what the real port does with nothing to read
        return m_data[m_read++];
    }
    bool IsOpen() const noexcept override { return true; }
    std::size_t Read() const { return m_read; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::uint32_t m_claimed;
    std::size_t m_read = 0;
};

std::uint16_t BitwiseCrc(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

ResponseStatus Expected(const ByteFrame& request, const std::uint8_t* reply, std::size_t size) {
    if (size == 0)
        return ResponseStatus::NothingReceived;
    if (reply[0] != request[0] || size < 2 || reply[1] != request[1])
        return ResponseStatus::Mismatch;
    const std::uint16_t crc = BitwiseCrc(reply, size - 2);
    if (reply[size - 2] != (crc & 0xFF) || reply[size - 1] != (crc >> 8))
        return ResponseStatus::CrcMismatch;
    return ResponseStatus::Accepted;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const bool overstating = data[0] & 0x80;
    const int functions[] = {3, 16, 43, 3};
    ByteFrame request;
    ModbusMaster::BuildRequest(request, data[1], functions[data[0] & 3], 0, 2, 0,
                               ByteFrame{0, 1, 0, 1});
    data += 2;
    size -= 2;
    const auto claimed = static_cast<std::uint32_t>(size + (overstating ? 1 + (size & 7) : 0));

    FuzzPort port(data, size, claimed);
    ByteFrame response;
    try {
        const ResponseStatus status = ModbusMaster::ReadResponse(port, request, response);
        if (overstating && size + 1 <= claimed)
            std::abort(); // more was claimed than exists: the read must have failed
        if (status != Expected(request, data, size) || response != ByteFrame(data, data + size))
            std::abort();
    } catch (const koravin::SerialError& error) {
        if (!overstating || error.m_errorCode != EIO || port.Read() != size)
            std::abort();
    }
    return 0;
}
