/*
 * Relays TCP between a loopback listening port and a loopback target port, holding what each side
 * sends in a queue per direction until its due time. The constructor binds a port the kernel picks
 * and starts a worker thread in Run, which polls the wake pipe, the listener and the connected
 * sockets. The poll timeout follows the earliest due chunk. A newly accepted client replaces the
 * current pair. A close or read error is queued like data and, once due, closes both sockets. The
 * destructor writes to the wake pipe so Run returns before any descriptor it polls is closed.
 */
#pragma once

// A proxy on the loopback address that delays every byte by a one-way time in each direction,
// with jitter, as a network between the tool and a server does: what one side sends arrives at
// the other that much later, in order. One connection at a time; it counts the connections it
// took. For tests and benchmarks of ports on the network.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace koravin::test {

class DelayingProxy {
public:
    using Clock = std::chrono::steady_clock;

    // Forwards to 127.0.0.1:target; each chunk is delayed by oneWay plus a uniform jitter of up
    // to ±jitter (never before the chunk ahead of it).
    DelayingProxy(std::uint16_t target, std::chrono::milliseconds oneWay,
                  std::chrono::milliseconds jitter = {})
        : m_target(target), m_oneWay(oneWay), m_jitter(jitter) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Port 0 lets the kernel choose a free port; getsockname then writes the chosen one back
        // into address, which is where m_port comes from.
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        // Any failing step throws before the worker thread exists, so the destructor never runs on
        // a half-built proxy.
        if (m_listener < 0 || ::pipe(m_wake) != 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the proxy cannot listen");
        m_port = ntohs(address.sin_port);
        // Started last, once every member Run reads is set; the lambda holds this, which is why
        // copying is deleted.
        m_thread = std::thread([this] { Run(); });
    }
    DelayingProxy(const DelayingProxy&) = delete;
    DelayingProxy& operator=(const DelayingProxy&) = delete;
    ~DelayingProxy() {
        // Any byte on the pipe makes poll report the wake descriptor, and Run leaves its loop;
        // join must come before the closes so the thread never polls a closed descriptor.
        const char stop = 0;
        (void)::write(m_wake[1], &stop, 1);
        m_thread.join();
        ::close(m_listener);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }

    std::uint16_t Port() const { return m_port; }
    // Read from the test's thread while the worker increments it, hence the atomic; a connection
    // is counted even when the onward connect fails.
    int Connections() const { return m_connections; }

private:
    // A chunk with no bytes stands for its sender's close, so the close keeps its place behind the
    // data sent before it.
    struct Chunk {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
    };
    // Bytes are read from from and sent to to; once ended is set, from is no longer polled,
    // because a closed socket would keep waking poll.
    struct Direction {
        int from = -1;
        int to = -1;
        std::deque<Chunk> queue;
        bool ended = false; // its sender closed
    };

    static sockaddr_in Loopback(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    // Jitter is drawn in microseconds: with m_jitter of 10 ms, a value in -10000..10000 µs is
    // added to now plus m_oneWay. A time earlier than the last queued chunk's is raised to it, so
    // order holds. With oneWay 50 ms, a draw of -6 ms and a chunk ahead due at t+58 ms, the result
    // is t+58 ms rather than t+44 ms.
    Clock::time_point Due(const Direction& direction) {
        std::uniform_int_distribution<long long> spread(-m_jitter.count() * 1000,
                                                        m_jitter.count() * 1000);
        Clock::time_point due =
            Clock::now() + m_oneWay + std::chrono::microseconds(spread(m_random));
        if (!direction.queue.empty() && due < direction.queue.back().due)
            due = direction.queue.back().due;
        return due;
    }

    void Run() {
        int client = -1;
        int server = -1;
        Direction up;   // client to server
        Direction down; // server to client
        // Closes both sockets and clears both queues, so chunks not yet due are discarded with the
        // connection.
        const auto drop = [&] {
            for (int* fd : {&client, &server})
                if (*fd >= 0) {
                    ::close(*fd);
                    *fd = -1;
                }
            up = {};
            down = {};
        };
        for (;;) {
            // Rebuilt on each pass: index 0 is always the wake pipe and index 1 the listener, and
            // any sockets follow.
            std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            if (client >= 0 && !up.ended)
                fds.push_back({client, POLLIN, 0});
            if (server >= 0 && !down.ended)
                fds.push_back({server, POLLIN, 0});
            // -1 makes poll wait with no limit while nothing is queued.
            int timeout = -1;
            for (const Direction* direction : {&up, &down})
                if (!direction->queue.empty()) {
                    // Rounded up so poll does not wake before the chunk is due: 2.3 ms left waits
                    // 3 ms, and an overdue chunk gives 0.
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                        direction->queue.front().due - Clock::now());
                    const int ms = static_cast<int>(std::max<long long>(0, left.count()));
                    timeout = timeout < 0 ? ms : std::min(timeout, ms);
                }
            ::poll(fds.data(), fds.size(), timeout);
            if (fds[0].revents)
                break;
            if (fds[1].revents & POLLIN) {
                const int accepted = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted >= 0) {
                    // Only one pair is kept: the previous connection and its pending chunks go
                    // before the new client is taken.
                    drop();
                    ++m_connections;
                    client = accepted;
                    server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    const sockaddr_in target = Loopback(m_target);
                    // A blocking connect; if the target refuses, the client just accepted is
                    // closed again.
                    if (::connect(server, reinterpret_cast<const sockaddr*>(&target),
                                  sizeof target) != 0) {
                        drop();
                        continue;
                    }
                    // Without TCP_NODELAY, Nagle's algorithm could hold small chunks back and add
                    // delay beyond the configured one.
                    const int on = 1;
                    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    up = {client, server, {}, false};
                    down = {server, client, {}, false};
                }
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                // A socket that is not the client is the server, so its bytes go down to the
                // client.
                Direction& direction = fds[i].fd == client ? up : down;
                std::vector<std::uint8_t> bytes(4096);
                // MSG_DONTWAIT keeps a readiness without data from blocking the loop; EAGAIN and
                // EINTR leave the direction open.
                const ssize_t n = ::recv(fds[i].fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
                if (n > 0) {
                    bytes.resize(static_cast<std::size_t>(n));
                    direction.queue.push_back({Due(direction), std::move(bytes)});
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    direction.ended = true;
                    direction.queue.push_back({Due(direction), {}}); // the close, delayed too
                }
            }
            // Delivery runs on every pass, whatever woke poll, so chunks that have come due are
            // sent without an extra wait.
            for (Direction* direction : {&up, &down})
                while (!direction->queue.empty() && direction->queue.front().due <= Clock::now()) {
                    const Chunk chunk = std::move(direction->queue.front());
                    direction->queue.pop_front();
                    // The drop clears both queues, so the loop must stop at once rather than read
                    // the emptied queue.
                    if (chunk.bytes.empty()) { // the sender closed: so does the receiver's end
                        drop();
                        break;
                    }
                    if (::send(direction->to, chunk.bytes.data(), chunk.bytes.size(),
                               MSG_NOSIGNAL) < 0) {
                        drop();
                        break;
                    }
                }
        }
        // After the wake byte, an open connection is closed before the thread ends.
        drop();
    }

    std::uint16_t m_target;
    std::chrono::milliseconds m_oneWay;
    std::chrono::milliseconds m_jitter;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::atomic<int> m_connections{0};
    // A fixed seed gives the same jitter sequence on every run, so timings repeat.
    std::mt19937 m_random{31};
    std::thread m_thread;
};

} // namespace koravin::test
