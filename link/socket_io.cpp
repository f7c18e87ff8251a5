// The ports on the network over POSIX sockets.
#include "socket_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace koravin::socket_io {

namespace {

using std::chrono::steady_clock;

// The milliseconds left until the deadline, for poll: 0 once it has passed.
int MillisecondsUntil(Deadline deadline) {
    // Rounds up, so a deadline 0.3 ms away gives 1 ms rather than a 0 that would make poll return
    // at once. A deadline 5 ms past gives -5, which is clamped to 0. The upper bound of 1,000,000
    // ms keeps the count within int, and the result is never negative, which poll would take as
    // waiting forever.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
}

// Lets a unique_ptr hand the resolver's list back to freeaddrinfo on every return path, also when
// copying an entry throws.
struct AddressListDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// Must be read right after the failing call, before any other call can overwrite errno.
std::uint32_t LastError() {
    return static_cast<std::uint32_t>(errno);
}

} // namespace

std::variant<std::vector<Address>, ResolveFailure> Resolve(const std::string& host,
                                                           std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service is always the port's decimal digits (port 502 becomes "502"), so the resolver
    // does no service-name lookup.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found)) {
        // Only EAI_SYSTEM leaves its cause in errno; every other code is described by the
        // resolver's own text.
        if (error == EAI_SYSTEM)
            return ResolveFailure{true, LastError(), {}};
        return ResolveFailure{false, 0, ::gai_strerror(error)};
    }
    const std::unique_ptr<addrinfo, AddressListDeleter> list(found);
    std::vector<Address> addresses;
    for (const addrinfo* address = found; address; address = address->ai_next) {
        Address entry{address->ai_family, address->ai_socktype, address->ai_protocol, {}};
        const auto* bytes = reinterpret_cast<const std::byte*>(address->ai_addr);
        // Copies the sockaddr itself, so the entry stays usable after the list is freed on return.
        entry.bytes.assign(bytes, bytes + address->ai_addrlen);
        addresses.push_back(std::move(entry));
    }
    return addresses;
}

bool AwaitReady(SocketHandle socket, Await what, Deadline deadline) {
    const short events = what == Await::Readable ? POLLIN : POLLOUT;
    for (;;) {
        pollfd request{socket, events, 0};
        // The timeout is computed anew on each pass, so a retry after EINTR waits only for what
        // remains of the deadline.
        const int ready = ::poll(&request, 1, MillisecondsUntil(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

std::uint32_t Connect(const Address& address, Deadline deadline, SocketHandle& socket) {
    socket = kNoSocket;
    const int handle =
        ::socket(address.family, address.type | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol);
    if (handle < 0)
        return LastError();
    int error = 0;
    if (::connect(handle, reinterpret_cast<const sockaddr*>(address.bytes.data()),
                  static_cast<socklen_t>(address.bytes.size())) != 0) {
        error = errno;
        // A nonblocking connect normally reports EINPROGRESS. Writability then marks its end, and
        // SO_ERROR holds its outcome: 0 on success, or an error such as ECONNREFUSED.
        if (error == EINPROGRESS) {
            socklen_t length = sizeof error;
            if (!AwaitReady(handle, Await::Writable, deadline))
                error = ETIMEDOUT;
            else if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    if (error != 0) {
        ::close(handle);
        return static_cast<std::uint32_t>(error);
    }
    // A request is a few bytes that must leave at once, not wait to be joined by more.
    const int on = 1;
    ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    socket = handle;
    return 0;
}

Transfer SendSome(SocketHandle socket, const std::uint8_t* bytes, std::size_t count) {
    for (;;) {
        // MSG_NOSIGNAL turns a send on a closed connection into an EPIPE error instead of a
        // SIGPIPE that would end the program.
        const ssize_t sent = ::send(socket, bytes, count, MSG_NOSIGNAL);
        if (sent >= 0)
            return {static_cast<std::size_t>(sent), false, false, 0};
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return {0, true, false, 0};
        if (errno != EINTR)
            return {0, false, false, LastError()};
    }
}

Transfer ReceiveSome(SocketHandle socket, std::uint8_t* buffer, std::size_t size) {
    for (;;) {
        const ssize_t received = ::recv(socket, buffer, size, MSG_DONTWAIT);
        if (received > 0)
            return {static_cast<std::size_t>(received), false, false, 0};
        // A zero-byte receive is the server's orderly close; an empty queue on this nonblocking
        // receive shows as EAGAIN instead.
        if (received == 0)
            return {0, false, true, 0};
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return {0, true, false, 0};
        if (errno != EINTR)
            return {0, false, false, LastError()};
    }
}

void CloseGracefully(SocketHandle socket) noexcept {
    std::uint8_t buffer[512];
    // Drains only what has already arrived, without waiting, then signals the end of sending
    // before releasing the descriptor.
    while (::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
    ::shutdown(socket, SHUT_WR);
    ::close(socket);
}

} // namespace koravin::socket_io
