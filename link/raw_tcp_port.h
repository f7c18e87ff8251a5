#pragma once

#include "network_port.h"

namespace koravin {

// A serial port behind a gateway that passes the RTU frames through a TCP socket as they are
// ("RTU over TCP"). The gateway's line settings are fixed on the gateway: Open connects and
// leaves baud rate, parity and stop bits to it. PurgeInput drops what has arrived; what is still
// on its way from the gateway cannot be told from a new reply.
class RawTcpPort final : public NetworkPort {
public:
    explicit RawTcpPort(PortName name, std::chrono::milliseconds timeout = kNetworkTimeout);

    // Ignores the COM number and the line settings.
    void Open(int portNumber, std::uint32_t baudRate, int parity, int stopBits) override;
    void Write(const ByteFrame& frame) override;
    void PurgeInput() override;

private:
    void Received(const std::uint8_t* bytes, std::size_t count) override;
};

} // namespace koravin
