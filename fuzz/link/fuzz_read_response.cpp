// Reply classification on a port that hands out the fuzzer's bytes. The first byte chooses the
// request (slave and function) and how the port reports its queue: honestly; more bytes than it
// has, a few or any number up to 2^32 - 1, as a driver might after the adapter vanished; or fewer
// than it has, as when bytes arrive while the reply is read (those must stay for the next read).
// Checked against a bitwise CRC and the rules read literally.
#include "link/modbus_master.h"
#include "link/serial_port.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using koravin::ByteFrame;
using koravin::ModbusMaster;
using koravin::ResponseStatus;

enum class Queue { Honest, OverstatingByFew, OverstatingByAny, Understating };

class FuzzPort final : public koravin::SerialPort {
public:
    FuzzPort(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    void Claim(std::uint32_t claimed) { m_claimed = claimed; }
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
    std::uint32_t m_claimed = 0;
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

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// One read of a queue that reports `claimed` bytes while `size` are there from `offset` on.
void CheckRead(FuzzPort& port, const ByteFrame& request, const std::uint8_t* data,
               std::size_t offset, std::size_t size, std::uint32_t claimed) {
    port.Claim(claimed);
    ByteFrame response;
    try {
        const ResponseStatus status = ModbusMaster::ReadResponse(port, request, response);
        // It read exactly what the queue reported; nothing more was taken.
        Check(claimed <= size && port.Read() == offset + claimed);
        Check(response == ByteFrame(data + offset, data + offset + claimed));
        Check(status == Expected(request, data + offset, claimed));
    } catch (const koravin::SerialError& error) {
        // Only a queue that claimed more than there was fails, and only once all was read.
        Check(claimed > size && error.m_errorCode == EIO && port.Read() == offset + size);
    }
    // However much was claimed, no more was held than a reply can be or the bytes there were
    // need (a vector grows by doubling).
    Check(response.capacity() <= std::max<std::size_t>(2 * size, 256));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6)
        return 0;
    const int functions[] = {3, 16, 43, 3};
    const auto queue = static_cast<Queue>((data[0] >> 2) & 3);
    ByteFrame request;
    ModbusMaster::BuildRequest(request, data[1], functions[data[0] & 3], 0, 2, 0,
                               ByteFrame{0, 1, 0, 1});
    std::uint32_t number = 0;
    std::memcpy(&number, data + 2, sizeof number);
    data += 6;
    size -= 6;

    FuzzPort port(data, size);
    const auto all = static_cast<std::uint32_t>(size);
    switch (queue) {
    case Queue::Honest:
        CheckRead(port, request, data, 0, size, all);
        break;
    case Queue::OverstatingByFew:
        CheckRead(port, request, data, 0, size, all + 1 + number % 8);
        break;
    case Queue::OverstatingByAny:
        CheckRead(port, request, data, 0, size, std::max(all + 1, number));
        break;
    case Queue::Understating: {
        // The first read sees part of the bytes; the rest are read by the next call.
        const std::uint32_t first = size ? number % all : 0;
        CheckRead(port, request, data, 0, size, first);
        CheckRead(port, request, data, first, size - first, all - first);
        break;
    }
    }
    return 0;
}
