#pragma once

#include "master_line.h"
#include "modbus_tcp_session.h"
#include "rfc2217_session.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace koravin::sim {

enum class NetworkProtocol : std::uint8_t {
    Rfc2217,   // telnet with the COM-PORT-OPTION: the client sets the line
    RawTcp,    // the frames as they are, on a line fixed at the server (a gateway's settings)
    ModbusTcp, // Modbus TCP to the RTU line fixed at the server, as a gateway translates it
};

// A bus served on the loopback address, to one client at a time, as a serial device server or a
// gateway does: a second client is closed at once. The devices compare the line exactly, parity
// included. Replies go back byte by byte at the times they arrive on the wire; what the client
// cannot take at once is lost, as on a line.
class NetworkBusServer {
public:
    // Listens on 127.0.0.1:port, a free port when port is 0. rawLine is the fixed line of a raw
    // TCP server or a Modbus TCP gateway. Raises std::system_error.
    NetworkBusServer(Bus& bus, int comNumber, NetworkProtocol protocol, std::uint16_t port,
                     LineSettings rawLine = {});
    ~NetworkBusServer();
    NetworkBusServer(const NetworkBusServer&) = delete;
    NetworkBusServer& operator=(const NetworkBusServer&) = delete;

    int ComNumber() const { return comNumber_; }
    NetworkProtocol Protocol() const { return protocol_; }
    std::uint16_t Port() const { return port_; }
    // rfc2217://, tcp:// or mbtcp://127.0.0.1:<port>: what a ports-folder file holds.
    std::string Url() const;
    void SetFrameLog(MasterLine::FrameLog log) { master_.SetFrameLog(std::move(log)); }

    int ListenFd() const { return listenFd_; }
    // -1 while no client is connected.
    int ClientFd() const { return clientFd_; }

    // The listener is readable: takes the client, or turns it away ("Port already in use") when
    // one is connected already and has not left.
    void Accept();
    // The client is readable: its requests go on the line; a client that left is let go.
    void ReadClient(SimTime now);
    // Ends requests by silence and sends the reply bytes that have arrived by now.
    void Serve(SimTime now);
    // When Serve has something to do next; none while the line is idle.
    std::optional<SimTime> NextDeadline() const;

private:
    LineSettings Line() const;
    void Send(const ByteFrame& bytes);
    void DropClient();
    // The connected client has closed or broken its end.
    bool ClientHasLeft() const;

    int comNumber_;
    NetworkProtocol protocol_;
    LineSettings rawLine_;
    MasterLine master_;
    std::unique_ptr<Rfc2217Session> session_;   // while an RFC 2217 client is connected
    std::unique_ptr<ModbusTcpSession> gateway_; // while a Modbus TCP client is connected
    int listenFd_ = -1;
    int clientFd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace koravin::sim
