// The ports on the network over Winsock.
#include "socket_io.h"

#include <algorithm>
#include <memory>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace koravin::socket_io {

namespace {

using std::chrono::steady_clock;

// Winsock is started once, before the first use, and stays until the program ends.
bool WinsockStarted() {
    // A function-local static is initialised once, even across threads, so WSAStartup runs on the
    // first call only; its success or failure is kept for every later call.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// As on POSIX, the time is rounded up and then clamped to 0 through 1,000,000 ms, so WSAPoll never
// gets a negative, endless timeout.
int MillisecondsUntil(Deadline deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
}

std::uint32_t LastError() {
    return static_cast<std::uint32_t>(WSAGetLastError());
}

struct AddressListDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

} // namespace

std::variant<std::vector<Address>, ResolveFailure> Resolve(const std::string& host,
                                                           std::uint16_t port) {
    if (!WinsockStarted())
        return ResolveFailure{true, LastError(), {}};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service is the port's decimal digits, so no service-name lookup takes place.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &found)) {
        // These four codes mean the name could not be resolved and are reported with the
        // resolver's text. Any other code counts as a failure of the system and is carried as its
        // code.
        if (error == WSAHOST_NOT_FOUND || error == WSANO_DATA || error == WSANO_RECOVERY ||
            error == WSATRY_AGAIN)
            return ResolveFailure{false, 0, gai_strerrorA(error)};
        return ResolveFailure{true, static_cast<std::uint32_t>(error), {}};
    }
    const std::unique_ptr<addrinfo, AddressListDeleter> list(found);
    std::vector<Address> addresses;
    for (const addrinfo* address = found; address; address = address->ai_next) {
        Address entry{address->ai_family, address->ai_socktype, address->ai_protocol, {}};
        const auto* bytes = reinterpret_cast<const std::byte*>(address->ai_addr);
        entry.bytes.assign(bytes, bytes + address->ai_addrlen);
        addresses.push_back(std::move(entry));
    }
    return addresses;
}

bool AwaitReady(SocketHandle socket, Await what, Deadline deadline) {
    WSAPOLLFD request{};
    request.fd = static_cast<SOCKET>(socket);
    request.events = what == Await::Readable ? POLLRDNORM : POLLWRNORM;
    // A connection closed or reset makes the socket readable: the receive tells which.
    return WSAPoll(&request, 1, MillisecondsUntil(deadline)) > 0;
}

std::uint32_t Connect(const Address& address, Deadline deadline, SocketHandle& socket) {
    socket = kNoSocket;
    if (!WinsockStarted())
        return LastError();
    // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of child processes, as SOCK_CLOEXEC does on
    // POSIX.
    const SOCKET handle = WSASocketW(address.family, address.type, address.protocol, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (handle == INVALID_SOCKET)
        return LastError();
    u_long nonblocking = 1;
    std::uint32_t error = 0;
    // The socket is made nonblocking before connecting, so the connect can be bounded by the
    // deadline and every later send and receive returns at once.
    if (ioctlsocket(handle, FIONBIO, &nonblocking) != 0)
        error = LastError();
    else if (connect(handle, reinterpret_cast<const sockaddr*>(address.bytes.data()),
                     static_cast<int>(address.bytes.size())) != 0) {
        error = LastError();
        // WSAEWOULDBLOCK is Winsock's sign that the connect is under way, and the poll's result
        // then picks the outcome. A result of 0 means the deadline passed, a negative one means
        // the poll failed, and otherwise SO_ERROR holds 0 on success or the connect's error.
        if (error == WSAEWOULDBLOCK) {
            // A refused connection shows as an error event, not as writable.
            WSAPOLLFD request{};
            request.fd = handle;
            request.events = POLLWRNORM;
            const int ready = WSAPoll(&request, 1, MillisecondsUntil(deadline));
            int code = 0;
            int length = sizeof code;
            if (ready == 0)
                error = WSAETIMEDOUT;
            else if (ready < 0)
                error = LastError();
            else if (getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code),
                                &length) != 0)
                error = LastError();
            else
                error = static_cast<std::uint32_t>(code);
        }
    }
    // Any failure closes the new socket, so the caller gets either a connected socket or
    // kNoSocket.
    if (error != 0) {
        closesocket(handle);
        return error;
    }
    // A request is a few bytes that must leave at once, not wait to be joined by more.
    const BOOL on = TRUE;
    setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    socket = static_cast<SocketHandle>(handle);
    return 0;
}

Transfer SendSome(SocketHandle socket, const std::uint8_t* bytes, std::size_t count) {
    // Capped at 1 << 20 = 1,048,576 bytes so the count fits an int. A 3,000,000-byte request moves
    // at most that much per call, and the partial count is reported like any other.
    const int length = static_cast<int>(std::min<std::size_t>(count, 1 << 20));
    const int sent =
        send(static_cast<SOCKET>(socket), reinterpret_cast<const char*>(bytes), length, 0);
    if (sent >= 0)
        return {static_cast<std::size_t>(sent), false, false, 0};
    const std::uint32_t error = LastError();
    if (error == WSAEWOULDBLOCK)
        return {0, true, false, 0};
    return {0, false, false, error};
}

Transfer ReceiveSome(SocketHandle socket, std::uint8_t* buffer, std::size_t size) {
    const int length = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
    // A socket from Connect is nonblocking, so an empty queue gives WSAEWOULDBLOCK rather than a
    // wait, while 0 bytes means the server closed.
    const int received =
        recv(static_cast<SOCKET>(socket), reinterpret_cast<char*>(buffer), length, 0);
    if (received > 0)
        return {static_cast<std::size_t>(received), false, false, 0};
    if (received == 0)
        return {0, false, true, 0};
    const std::uint32_t error = LastError();
    if (error == WSAEWOULDBLOCK)
        return {0, true, false, 0};
    return {0, false, false, error};
}

void CloseGracefully(SocketHandle socket) noexcept {
    const auto handle = static_cast<SOCKET>(socket);
    char buffer[512];
    // On the nonblocking socket the loop ends at the first empty queue, error or close. SD_SEND
    // then signals the end of sending before the socket is released.
    while (recv(handle, buffer, sizeof buffer, 0) > 0) {
    }
    shutdown(handle, SD_SEND);
    closesocket(handle);
}

} // namespace koravin::socket_io
