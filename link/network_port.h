#pragma once

#include "port_name.h"
#include "serial_port.h"
#include "socket_io.h"

#include <chrono>
#include <deque>
#include <functional>

namespace koravin {

// How long connecting to a server may take, its negotiation included, and how long the server
// may take to answer a command or to take what is sent.
constexpr std::chrono::milliseconds kNetworkTimeout{3000};

// What both kinds of port on the network share: the TCP connection (socket_io.h), the data
// received and not yet read, the extra wait of the URL's latency, and the rules for a connection
// that breaks: reset, closed by the server or a failed write raise
// SerialError(SystemCode::IoFailure) with PortProblem::ConnectionLost, so a lost connection is a
// vanished port. Bytes that came before the server closed are still read first. The waits here are
// real time: they are the network's, not the bus's fixed waits.
class NetworkPort : public SerialPort {
public:
    ~NetworkPort() override;

    void Close() noexcept override;
    bool IsOpen() const noexcept override;
    std::uint32_t GetInputQueueLength() override;
    std::uint8_t ReadByte() override;
    std::chrono::milliseconds ExtraWait() const noexcept override { return m_name.latency; }

    const PortName& Name() const { return m_name; }

protected:
    using Deadline = std::chrono::steady_clock::time_point;

    NetworkPort(PortName name, std::chrono::milliseconds timeout);

    // Resolves the host and connects, trying each of its addresses until the deadline. Raises
    // HostNotFound or Unreachable; the port is closed then.
    void Connect(Deadline deadline);
    // Sends every byte; a server that takes none for the time-out has lost the connection.
    void Send(const ByteFrame& bytes);
    // Hands what has arrived to Received, without waiting.
    void ReceiveArrived();
    // Receives until done() holds; raises NoAnswer about that setting at the deadline, and
    // ConnectionLost when the server closes first.
    void AwaitAnswer(const std::function<bool()>& done, Deadline deadline, PortSetting setting);

    // The bytes as they came from the server.
    virtual void Received(const std::uint8_t* bytes, std::size_t count) = 0;

    void RaiseIfClosed() const;
    [[noreturn]] void Raise(std::uint32_t code, PortProblem problem,
                            PortSetting setting = PortSetting::None) const;
    [[noreturn]] void RaiseLost(std::uint32_t cause) const;

    Deadline DeadlineFromNow() const { return std::chrono::steady_clock::now() + m_timeout; }

    std::deque<std::uint8_t> m_data; // received data, not yet read
    bool m_serverClosed = false;

private:
    PortName m_name;
    std::chrono::milliseconds m_timeout;
    socket_io::SocketHandle m_socket = socket_io::kNoSocket;
};

} // namespace koravin
