/*
 * Serves one simulated bus on a loopback TCP port to a single client at a time. The caller polls
 * ListenFd and ClientFd, calls Accept, ReadClient and Serve, and uses NextDeadline to time the
 * next Serve. Client bytes reach the MasterLine in one of three ways: directly for raw TCP,
 * through an Rfc2217Session that decodes telnet and line settings, or through a ModbusTcpSession
 * gateway. The session objects exist only while clientFd_ is set, and DropClient destroys them
 * with it.
 */
#include "network_bus_server.h"

#include "link/telnet_stream.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace koravin::sim {

namespace {

[[noreturn]] void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

NetworkBusServer::NetworkBusServer(Bus& bus, int comNumber, NetworkProtocol protocol,
                                   std::uint16_t port, LineSettings rawLine)
    : comNumber_(comNumber), protocol_(protocol), rawLine_(rawLine),
      master_(bus, comNumber, LineMatch::Exact) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        ThrowErrno("socket");
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Binds to loopback only. Port 0 lets the system pick one, which getsockname then reads back
    // into port_.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 4) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        ::close(listenFd_);
        throw std::system_error(error, std::generic_category(),
                                "listen on 127.0.0.1:" + std::to_string(port));
    }
    port_ = ntohs(address.sin_port);
}

NetworkBusServer::~NetworkBusServer() {
    DropClient();
    ::close(listenFd_);
}

std::string NetworkBusServer::Url() const {
    const char* scheme = protocol_ == NetworkProtocol::Rfc2217  ? "rfc2217://"
                         : protocol_ == NetworkProtocol::RawTcp ? "tcp://"
                                                                : "mbtcp://";
    return scheme + std::string("127.0.0.1:") + std::to_string(port_);
}

LineSettings NetworkBusServer::Line() const {
    return session_ ? session_->Line() : rawLine_;
}

bool NetworkBusServer::ClientHasLeft() const {
    // A zero-timeout poll that never blocks; POLLRDHUP, POLLHUP or POLLERR mean the peer closed or
    // the socket failed.
    pollfd probe{clientFd_, POLLRDHUP, 0};
    return ::poll(&probe, 1, 0) == 1 && (probe.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void NetworkBusServer::Accept() {
    for (;;) {
        // Accepts until the non-blocking accept fails, so one call handles every pending
        // connection.
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0)
            return; // EAGAIN: all taken
        // A client that connected and left before we looked must not keep the port from the
        // one that came after it.
        if (clientFd_ >= 0 && ClientHasLeft())
            DropClient();
        if (clientFd_ >= 0) {
            // The port is in use: said as a serial device server says it, then closed.
            static constexpr char kInUse[] = "Port already in use\r\n";
            (void)::send(client, kInUse, sizeof kInUse - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(client);
            continue;
        }
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        clientFd_ = client;
        // A raw TCP client gets no session object; ReadClient hands its bytes straight to the
        // line.
        if (protocol_ == NetworkProtocol::Rfc2217)
            session_ = std::make_unique<Rfc2217Session>(master_);
        else if (protocol_ == NetworkProtocol::ModbusTcp)
            gateway_ = std::make_unique<ModbusTcpSession>(master_, rawLine_);
    }
}

void NetworkBusServer::DropClient() {
    if (clientFd_ >= 0)
        ::close(clientFd_);
    clientFd_ = -1;
    session_.reset();
    gateway_.reset();
    // Whatever the line had in flight for the old client is discarded, so the next client starts
    // with an empty line.
    master_.Clear();
}

void NetworkBusServer::ReadClient(SimTime now) {
    while (clientFd_ >= 0) {
        std::uint8_t buffer[512];
        // A full 512-byte read loops again. The loop ends on EAGAIN, on a closed peer or on an
        // error, and retries on EINTR.
        const ssize_t n = ::recv(clientFd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            const auto size = static_cast<std::size_t>(n);
            if (session_) {
                Send(session_->Feed(buffer, size, now));
            } else if (gateway_) {
                Send(gateway_->Feed(buffer, size, now));
                // Send may already have dropped the client and reset gateway_, hence the second
                // check.
                if (gateway_ && gateway_->Broken())
                    DropClient();
            } else {
                master_.Heard(buffer, size, now, rawLine_);
            }
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            DropClient();
        } else if (errno != EINTR) {
            return;
        }
    }
}

void NetworkBusServer::Serve(SimTime now) {
    // Uses the RFC 2217 session's line when there is one, else the fixed rawLine_.
    const ByteFrame arrived = master_.Serve(now, Line());
    // The gateway is called even with no new bytes, so its silence and time-out deadlines can
    // fire.
    if (gateway_)
        Send(gateway_->Arrived(arrived, now));
    else if (clientFd_ >= 0 && !arrived.empty())
        Send(session_ ? telnet::EscapeData(arrived) : arrived);
}

void NetworkBusServer::Send(const ByteFrame& bytes) {
    if (clientFd_ < 0 || bytes.empty())
        return;
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. A full socket buffer is not treated
    // as a failure; any other error drops the client.
    if (::send(clientFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
        errno != EAGAIN && errno != EWOULDBLOCK)
        DropClient();
}

std::optional<SimTime> NetworkBusServer::NextDeadline() const {
    const auto line = master_.NextDeadline(Line().baudRate);
    const auto gateway = gateway_ ? gateway_->NextDeadline() : std::nullopt;
    // Returns the earlier of the line's and the gateway's deadlines, or whichever one exists.
    if (line && gateway)
        return std::min(*line, *gateway);
    return line ? line : gateway;
}

} // namespace koravin::sim
