#pragma once

#include "port_name.h"
#include "serial_port.h"

#include <memory>

namespace koravin {

// The port the system hands out: at each Open it looks up what the COM number stands for now
// (port_map.h) and works as that kind of port: a local device, an RFC 2217 port or a raw TCP
// port. A ports-folder entry of a bad form raises SerialError(EINVAL) with PortProblem::BadEntry,
// a number that maps to nothing ENOENT.
class MappedPort final : public SerialPort {
public:
    void Open(int portNumber, std::uint32_t baudRate, int parity, int stopBits) override;
    bool ChangeLine(std::uint32_t baudRate, int parity, int stopBits) override;
    void Close() noexcept override;
    bool IsOpen() const noexcept override;
    void Write(const ByteFrame& frame) override;
    void PurgeInput() override;
    std::uint32_t GetInputQueueLength() override;
    std::uint8_t ReadByte() override;
    std::chrono::milliseconds ExtraWait() const noexcept override;
    bool WaitWatching(std::chrono::steady_clock::time_point start,
                      std::chrono::milliseconds duration,
                      const std::function<bool()>& stop) override;

private:
    SerialPort& Inner() const;

    std::unique_ptr<SerialPort> m_inner; // the kind the last Open chose
};

// A port bound to its target, whatever COM number Open is given: a device path, or a server on
// the network. Not for PortKind::ComNumber (see CreatePortFor in port_provider.h).
std::unique_ptr<SerialPort> CreateBoundPort(const PortName& name);

} // namespace koravin
