#pragma once

#include "network_port.h"

#include <cstdint>
#include <optional>

namespace koravin {

// A Modbus TCP gateway in front of an RTU line, behind SerialPort: each RTU request written is
// sent as a Modbus TCP request (MBAP header, the slave address as the unit identifier, without
// CRC), and the reply to it comes to the reader as the RTU frame the device sent, its CRC made
// afresh. A reply to an earlier request (late, after the reader gave up on it) is dropped by its
// transaction identifier. The gateway's line settings are fixed on the gateway: Open connects
// only. What is not a whole RTU request (a bootloader's bytes) cannot be carried and is refused
// with PortProblem::RequestsOnly; a server whose frames have no Modbus TCP header is refused with
// PortProblem::NotModbusTcp.
class ModbusTcpPort final : public NetworkPort {
public:
    explicit ModbusTcpPort(PortName name, std::chrono::milliseconds timeout = kNetworkTimeout);

    // Ignores the COM number and the line settings.
    void Open(int portNumber, std::uint32_t baudRate, int parity, int stopBits) override;
    void Write(const ByteFrame& frame) override;
    void PurgeInput() override;
    std::uint32_t GetInputQueueLength() override;

private:
    void Received(const std::uint8_t* bytes, std::size_t count) override;

    ByteFrame m_stream; // received, not yet a whole frame
    std::uint16_t m_transaction = 0;
    std::optional<std::uint8_t> m_awaitedUnit; // the unit of the request in flight
    bool m_notModbusTcp = false;
};

} // namespace koravin
