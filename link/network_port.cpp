/*
 * Base class of the ports that reach a server over TCP. Connect resolves the host and connects
 * without blocking, within a deadline. Send writes a whole frame. ReceiveArrived drains what has
 * arrived, passes it to the virtual Received and keeps the queue m_data within bounds;
 * GetInputQueueLength and ReadByte serve bytes from that queue. m_serverClosed marks an orderly
 * close by the server: bytes already queued are still handed out before the loss is raised.
 * WaitWatching and AwaitAnswer keep reading while they wait.
 */
#include "network_port.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace koravin {

namespace {

using std::chrono::steady_clock;

// The milliseconds left until the deadline, for poll: 0 once it has passed.
int MillisecondsUntil(steady_clock::time_point deadline) {
    // Rounded up, so a deadline 0.3 ms away gives 1 ms rather than a zero that makes poll return
    // at once; the cap of 1,000,000 ms keeps the value within an int.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
}

// Waits for the events on the socket until the deadline: false when it passed first.
bool AwaitEvents(int socket, short events, steady_clock::time_point deadline) {
    for (;;) {
        pollfd request{socket, events, 0};
        const int ready = ::poll(&request, 1, MillisecondsUntil(deadline));
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        // An interrupted poll is retried with the time then left; any other error ends the wait as
        // if the deadline had passed.
        if (errno != EINTR)
            return false;
    }
}

struct AddressListDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

} // namespace

NetworkPort::NetworkPort(PortName name, std::chrono::milliseconds timeout)
    : m_name(std::move(name)), m_timeout(timeout) {}

NetworkPort::~NetworkPort() {
    NetworkPort::Close();
}

namespace {

// The kernel's smoothed round trip of the connection and its mean deviation, where it keeps them.
std::optional<std::pair<std::chrono::microseconds, std::chrono::microseconds>>
KernelRoundTrip(int socket) noexcept {
#ifdef __linux__
    tcp_info info{};
    socklen_t length = sizeof info;
    if (socket >= 0 && ::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
        info.tcpi_rtt > 0)
        return std::pair{std::chrono::microseconds(info.tcpi_rtt),
                         std::chrono::microseconds(info.tcpi_rttvar)};
#endif
    (void)socket;
    return std::nullopt;
}

} // namespace

bool NetworkPort::WaitWatching(std::chrono::steady_clock::time_point start,
                               std::chrono::milliseconds duration,
                               const std::function<bool()>& stop) {
    constexpr std::chrono::milliseconds kLookEvery{50};
    const auto deadline = start + duration;
    // m_watching is true only during this wait: the guard resets it on return and also when
    // ReceiveArrived throws.
    m_watching = true;
    const struct Unwatch {
        bool& watching;
        ~Unwatch() { watching = false; }
    } unwatch{m_watching};
    // The wait runs in slices of at most 50 ms, so stop is checked at least that often. It returns
    // false when stop says so, and true once the duration is over or the socket is closed.
    for (;;) {
        if (stop())
            return false;
        const auto now = steady_clock::now();
        if (now >= deadline || m_socket < 0)
            return true;
        const auto slice = std::min(deadline, now + kLookEvery);
        // A closed connection stays readable: it is told by the next read, not watched.
        if (!m_serverClosed && AwaitEvents(m_socket, POLLIN, slice))
            ReceiveArrived();
        else if (m_serverClosed)
            std::this_thread::sleep_until(slice);
    }
}

std::chrono::milliseconds NetworkPort::ExtraWait() const noexcept {
    std::chrono::milliseconds roundTrip = m_roundTrip.AddedWait();
    // The wait is the port name's latency plus the larger of the own estimate and the kernel's
    // smoothed round trip plus four deviations. For example, 20 ms with a deviation of 5 ms gives
    // 40 ms.
    if (const auto kernel = KernelRoundTrip(m_socket))
        roundTrip = std::max(roundTrip, std::chrono::round<std::chrono::milliseconds>(
                                            kernel->first + 4 * kernel->second));
    return m_name.latency + roundTrip;
}

std::optional<std::chrono::microseconds> NetworkPort::MeasuredRoundTrip() const noexcept {
    std::optional<std::chrono::microseconds> measured = m_roundTrip.Smoothed();
    if (const auto kernel = KernelRoundTrip(m_socket))
        measured = std::max(measured.value_or(kernel->first), kernel->first);
    return measured;
}

void NetworkPort::Close() noexcept {
    if (m_socket >= 0) {
        // Closing with unread bytes would reset the connection, and a server may then drop what
        // it had not yet taken of the last request: read them, and end with an orderly close.
        std::uint8_t buffer[512];
        while (::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
        ::shutdown(m_socket, SHUT_WR);
        ::close(m_socket);
    }
    // All state is reset even when no socket was open, so a closed port keeps no leftover bytes,
    // close flag or drop count.
    m_socket = -1;
    m_data.clear();
    m_serverClosed = false;
    m_dropped = 0;
}

bool NetworkPort::IsOpen() const noexcept {
    return m_socket >= 0;
}

void NetworkPort::RaiseIfClosed() const {
    if (m_socket < 0)
        throw SerialError(EBADF);
}

void NetworkPort::Raise(std::uint32_t code, PortProblem problem, PortSetting setting) const {
    PortFailure failure;
    failure.problem = problem;
    failure.port = ToString(m_name);
    failure.setting = setting;
    throw SerialError(code, std::move(failure));
}

void NetworkPort::RaiseLost(int cause) const {
    PortFailure failure;
    // A server that turns the client away says why in a line of text before it closes ("Port
    // already in use"): that is shown, not the bare loss.
    const std::string said = ServerText();
    if (!said.empty()) {
        failure.problem = PortProblem::ServerSaid;
        failure.port = ToString(m_name);
        failure.text = said;
        throw SerialError(EIO, std::move(failure));
    }
    failure.problem = PortProblem::ConnectionLost;
    failure.port = ToString(m_name);
    failure.cause = cause;
    throw SerialError(EIO, std::move(failure));
}

void NetworkPort::Connect(Deadline deadline) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(m_name.port);
    // EAI_SYSTEM carries its reason in errno and counts as unreachable. Every other resolver
    // failure becomes HostNotFound, raised as ENXIO with the resolver's text.
    if (const int error = ::getaddrinfo(m_name.host.c_str(), service.c_str(), &hints, &found)) {
        if (error == EAI_SYSTEM)
            Raise(static_cast<std::uint32_t>(errno), PortProblem::Unreachable);
        PortFailure failure;
        failure.problem = PortProblem::HostNotFound;
        failure.port = ToString(m_name);
        failure.text = ::gai_strerror(error);
        throw SerialError(ENXIO, std::move(failure));
    }
    const std::unique_ptr<addrinfo, AddressListDeleter> addresses(found);

    int lastError = ETIMEDOUT;
    // Addresses are tried in the resolver's order under one deadline shared by all. When none
    // connects, the error of the last attempt is raised; an empty list gives ETIMEDOUT.
    for (const addrinfo* address = found; address; address = address->ai_next) {
        if (steady_clock::now() >= deadline) {
            lastError = ETIMEDOUT;
            break;
        }
        const int socket =
            ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                     address->ai_protocol);
        if (socket < 0) {
            lastError = errno;
            continue;
        }
        int error = 0;
        if (::connect(socket, address->ai_addr, address->ai_addrlen) != 0) {
            error = errno;
            // A non-blocking connect reports EINPROGRESS; once the socket becomes writable before
            // the deadline, SO_ERROR holds the outcome, 0 on success.
            if (error == EINPROGRESS) {
                socklen_t length = sizeof error;
                if (!AwaitEvents(socket, POLLOUT, deadline))
                    error = ETIMEDOUT;
                else if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
            }
        }
        if (error == 0) {
            // A request is a few bytes that must leave at once, not wait to be joined by more.
            const int on = 1;
            ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            m_socket = socket;
            return;
        }
        ::close(socket);
        lastError = error;
    }
    Raise(static_cast<std::uint32_t>(lastError), PortProblem::Unreachable);
}

void NetworkPort::Send(const ByteFrame& bytes) {
    RaiseIfClosed();
    if (m_serverClosed)
        RaiseLost(0);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a peer's close into an error return instead of SIGPIPE. A partial
        // send continues from where it stopped.
        const ssize_t count =
            ::send(m_socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full send buffer is waited on with a fresh deadline each time; a wait that runs
            // out counts as a lost connection.
            if (!AwaitEvents(m_socket, POLLOUT, DeadlineFromNow()))
                RaiseLost(ETIMEDOUT);
        } else if (count < 0 && errno != EINTR) {
            RaiseLost(errno);
        }
    }
}

std::string NetworkPort::ServerText() const {
    std::string text(m_data.begin(), m_data.end());
    // For example, "Port already in use\r\n" becomes "Port already in use". Bytes outside
    // printable text, or fewer than four characters, give an empty string.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    const bool printable = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t';
    });
    return printable && text.size() >= 4 ? text : std::string();
}

void NetworkPort::ReceiveArrived() {
    RaiseIfClosed();
    // A server that sends without pause is read a little at a time, so that the caller (and a
    // stop) gets its turn; what no reply can be is dropped and counted.
    std::size_t taken = 0;
    // Stops at EAGAIN, at the server's close, or after kLongestRead bytes in this call.
    while (!m_serverClosed && taken < kLongestRead) {
        std::uint8_t buffer[512];
        const ssize_t count = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0) {
            taken += static_cast<std::size_t>(count);
            Received(buffer, static_cast<std::size_t>(count));
            // Bytes beyond kLongestQueue are cut off the end of the queue and counted. Once more
            // than kFloodLimit have been dropped, the queue is emptied and Flooding is raised.
            if (m_data.size() > kLongestQueue) {
                m_dropped += m_data.size() - kLongestQueue;
                m_data.resize(kLongestQueue);
            }
            if (m_dropped > kFloodLimit) {
                m_dropped = 0;
                m_data.clear();
                Raise(EIO, PortProblem::Flooding);
            }
        } else if (count == 0) {
            m_serverClosed = true;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        } else if (errno != EINTR) {
            RaiseLost(errno);
        }
    }
}

void NetworkPort::AwaitAnswer(const std::function<bool()>& done, Deadline deadline,
                              PortSetting setting) {
    m_watching = true;
    const struct Unwatch {
        bool& watching;
        ~Unwatch() { watching = false; }
    } unwatch{m_watching};
    ReceiveArrived();
    // done is checked after each read. If the server closes or the deadline passes first, the call
    // raises; NoAnswer carries setting.
    while (!done()) {
        if (m_serverClosed)
            RaiseLost(0);
        if (!AwaitEvents(m_socket, POLLIN, deadline))
            Raise(ETIMEDOUT, PortProblem::NoAnswer, setting);
        ReceiveArrived();
    }
}

std::uint32_t NetworkPort::GetInputQueueLength() {
    ReceiveArrived();
    // Bytes that came before the close are still handed out; the loss is raised only when none
    // remain.
    if (m_data.empty() && m_serverClosed)
        RaiseLost(0);
    return static_cast<std::uint32_t>(m_data.size());
}

std::uint8_t NetworkPort::ReadByte() {
    if (m_data.empty())
        ReceiveArrived();
    if (m_data.empty()) {
        if (m_serverClosed)
            RaiseLost(0);
        throw SerialError(EIO); // read although nothing was there: as a local port does
    }
    const std::uint8_t byte = m_data.front();
    m_data.pop_front();
    return byte;
}

} // namespace koravin
