#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace koravin::socket_io {

// The few socket calls the ports on the network make, over the system's sockets (POSIX sockets;
// Winsock on Windows). Error codes are the system's (errno; WSAGetLastError), as SerialError
// carries them.
#ifdef _WIN32
using SocketHandle = std::uintptr_t; // SOCKET
#else
using SocketHandle = int;
#endif
inline constexpr SocketHandle kNoSocket = static_cast<SocketHandle>(-1);

using Deadline = std::chrono::steady_clock::time_point;

// One address to connect to, as the resolver gave it.
struct Address {
    int family = 0;
    int type = 0;
    int protocol = 0;
    std::vector<std::byte> bytes; // the sockaddr
};

// Why a host name did not resolve.
struct ResolveFailure {
    bool systemError = false; // the system failed (code), rather than the name is unknown (text)
    std::uint32_t code = 0;
    std::string text; // the resolver's message
};

// The TCP addresses of host:port, in the order to try them.
std::variant<std::vector<Address>, ResolveFailure> Resolve(const std::string& host,
                                                           std::uint16_t port);

// Connects a new nonblocking stream socket to the address before the deadline, with small
// writes sent at once (TCP_NODELAY). Returns 0 and the socket, or the error code (TimedOut when
// the deadline passed first) and no socket.
std::uint32_t Connect(const Address& address, Deadline deadline, SocketHandle& socket);

enum class Await : std::uint8_t { Readable, Writable };
// Waits until the socket is readable or writable, or the deadline passes (false).
bool AwaitReady(SocketHandle socket, Await what, Deadline deadline);

// What a nonblocking send or receive did.
struct Transfer {
    std::size_t count = 0;   // bytes moved
    bool wouldBlock = false; // nothing could move now
    bool closed = false;     // receive: the server closed the connection
    std::uint32_t error = 0; // the system's code of a failure
};
Transfer SendSome(SocketHandle socket, const std::uint8_t* bytes, std::size_t count);
Transfer ReceiveSome(SocketHandle socket, std::uint8_t* buffer, std::size_t size);

// Reads what is still unread, ends sending in order and closes: closing with unread bytes would
// reset the connection, and a server may then drop what it had not yet taken of the last request.
void CloseGracefully(SocketHandle socket) noexcept;

} // namespace koravin::socket_io
