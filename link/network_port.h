#pragma once

#include "port_name.h"
#include "round_trip.h"
#include "serial_port.h"

#include <chrono>
#include <deque>
#include <functional>

namespace koravin {

// The most a port keeps of what it has received and not read: a Modbus RTU frame is at most 256
// bytes. What comes beyond is dropped; past kFloodLimit dropped bytes the server is reported as
// flooding. kLongestRead bounds what one look at the socket takes in.
constexpr std::size_t kLongestQueue = 512;
constexpr std::size_t kFloodLimit = 64 * 1024;
constexpr std::size_t kLongestRead = 16 * 1024;

// How long connecting to a server may take, its negotiation included, and how long the server
// may take to answer a command or to take what is sent.
constexpr std::chrono::milliseconds kNetworkTimeout{3000};

// What both kinds of port on the network share: the TCP connection (POSIX sockets), the data
// received and not yet read, the extra wait of the URL's latency, and the rules for a connection
// that breaks: reset, closed by the server or a failed write raise SerialError(EIO) with
// PortProblem::ConnectionLost, so a lost connection is a vanished port. Bytes that came before
// the server closed are still read first. The waits here are real time: they are the network's,
// not the bus's fixed waits.
//
// The network's round trip is measured while the port is open: by the kernel for the TCP
// connection (its smoothed round trip), and by the kinds of port that get answers of the server
// itself (RFC 2217's acknowledgements), which also see a round trip behind a relay. The larger,
// with a margin for its spread, comes on top of the URL's latency in ExtraWait, so that the fixed
// waits, which assume a local line, hold on a slow network too.
class NetworkPort : public SerialPort {
public:
    ~NetworkPort() override;

    void Close() noexcept override;
    bool IsOpen() const noexcept override;
    std::uint32_t GetInputQueueLength() override;
    std::uint8_t ReadByte() override;
    // Watches the socket through the wait: what arrives is taken in as it comes.
    bool WaitWatching(std::chrono::steady_clock::time_point start,
                      std::chrono::milliseconds duration,
                      const std::function<bool()>& stop) override;
    // The URL's latency, the round trip and its margin.
    std::chrono::milliseconds ExtraWait() const noexcept override;
    // The round trip measured so far (the larger of the kernel's and the server's); none before
    // the first measurement.
    std::optional<std::chrono::microseconds> MeasuredRoundTrip() const noexcept;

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
    // Raises ConnectionLost, or ServerSaid where what the server sent before is a line of text.
    [[noreturn]] void RaiseLost(int cause) const;
    // What is unread, if it is printable text (a server's message); empty otherwise.
    std::string ServerText() const;

    Deadline DeadlineFromNow() const { return std::chrono::steady_clock::now() + m_timeout; }
    // An answer of the server to what was sent at sentAt has come now. Counted only while the
    // port watches its socket (a wait, an answer awaited, or right after one: awaited), as an
    // answer taken in later would make the round trip look as long as the time nobody looked.
    void AnsweredAfter(std::chrono::steady_clock::time_point sentAt, bool awaited = false) {
        if (m_watching || awaited)
            m_roundTrip.Add(std::chrono::duration_cast<RoundTrip::Duration>(
                std::chrono::steady_clock::now() - sentAt));
    }
    const RoundTrip& ServerRoundTrip() const { return m_roundTrip; }

    std::deque<std::uint8_t> m_data; // received data, not yet read
    bool m_serverClosed = false;
    std::size_t m_dropped = 0; // received beyond kLongestQueue since the last flood report

private:
    PortName m_name;
    std::chrono::milliseconds m_timeout;
    int m_socket = -1;
    RoundTrip m_roundTrip; // from the server's answers
    bool m_watching = false;
};

} // namespace koravin
