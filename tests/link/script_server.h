// A server on the loopback address that plays a script against the port under test: it takes one
// connection and runs the script with it on a thread of its own. The script's reads wait at most
// a few seconds, so a test never hangs on a client that says nothing.
#pragma once

#include "link/byte_frame.h"
#include "link/port_name.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace koravin::test {

class ScriptServer {
public:
    // The connection as the script sees it.
    class Client {
    public:
        explicit Client(int fd) : m_fd(fd) {}

        void Send(const ByteFrame& bytes) const {
            ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(bytes.size()));
        }
        // Sends what it can; false once the client has gone.
        bool TrySend(const ByteFrame& bytes) const {
            return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) >= 0;
        }

        // Reads until `count` bytes have come, the client closes, or five seconds have passed.
        ByteFrame Read(std::size_t count) const {
            ByteFrame bytes;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
                pollfd ready{m_fd, POLLIN, 0};
                if (::poll(&ready, 1, 50) <= 0)
                    continue;
                std::uint8_t chunk[256];
                const ssize_t n =
                    ::recv(m_fd, chunk, std::min(sizeof chunk, count - bytes.size()), 0);
                if (n <= 0)
                    break;
                bytes.insert(bytes.end(), chunk, chunk + n);
            }
            return bytes;
        }

        // Reads until `bytes` have come in a row (what came before them included).
        ByteFrame ReadThrough(const ByteFrame& bytes) const {
            ByteFrame seen;
            while (seen.size() < bytes.size() ||
                   !std::equal(bytes.rbegin(), bytes.rend(), seen.rbegin())) {
                const ByteFrame next = Read(1);
                if (next.empty())
                    break;
                seen.push_back(next[0]);
            }
            return seen;
        }

        // Waits until the client closes, at most five seconds.
        bool AwaitClose() const { return Read(1 << 20).empty(); }

    private:
        int m_fd;
    };
    using Script = std::function<void(const Client&)>;

    explicit ScriptServer(Script script) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, script = std::move(script)] {
            pollfd ready{m_listener, POLLIN, 0};
            if (::poll(&ready, 1, 10'000) != 1)
                return;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            script(Client(client));
            ::close(client);
        });
    }
    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;
    ~ScriptServer() {
        ::shutdown(m_listener, SHUT_RDWR); // a server nobody connected to ends at once
        m_thread.join();
        ::close(m_listener);
    }

    PortName Name(PortKind kind = PortKind::Rfc2217) const {
        PortName name;
        name.kind = kind;
        name.host = "127.0.0.1";
        name.port = m_port;
        return name;
    }

private:
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

} // namespace koravin::test
