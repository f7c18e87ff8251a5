// Real pseudo-terminals standing in for serial adapters, and a ports folder that makes them COM
// numbers. The port under test opens the pty's slave side by path, as it would a real adapter; the
// test holds the master side, where the line settings can be seen and the other end of the wire
// is.
#pragma once

#include "link/byte_frame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace koravin::test {

class PtyPair {
public:
    PtyPair() {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
        m_slavePath = name;
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    ~PtyPair() {
        CloseMaster();
        if (m_slave >= 0)
            ::close(m_slave);
    }

    int Master() const { return m_master; }
    // A slave descriptor the test keeps, so that the pty lives on between opens of the port.
    int Slave() const { return m_slave; }
    const std::string& SlavePath() const { return m_slavePath; }

    // The other end of the wire goes away: the slave side is hung up, as when an adapter is
    // unplugged.
    void CloseMaster() {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    // The line settings as the other end sees them.
    termios MasterSettings() const {
        termios settings{};
        EXPECT_EQ(::tcgetattr(m_master, &settings), 0);
        return settings;
    }

    void WriteToMaster(const ByteFrame& bytes) const {
        ASSERT_EQ(::write(m_master, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Reads from the master until count bytes have come or five seconds have passed.
    ByteFrame ReadFromMaster(std::size_t count) const {
        ByteFrame bytes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{m_master, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            std::uint8_t chunk[256];
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

// Polls until the condition holds or five seconds have passed: a pty hands bytes on through a
// work queue, so they arrive at the other side a moment after the write.
template <typename Condition> bool Eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Sets or unsets an environment variable for the lifetime of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        Set(value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() { Set(m_old); }

private:
    void Set(const std::optional<std::string>& value) {
        if (value)
            ::setenv(m_name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

    std::string m_name;
    std::optional<std::string> m_old;
};

// A temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string name =
            (std::filesystem::temp_directory_path() / "koravin-test-XXXXXX").string();
        if (!::mkdtemp(name.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = name;
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path& Path() const { return m_path; }

    // Creates the symbolic link folder/name -> target, making parent folders as needed.
    std::filesystem::path Link(const std::filesystem::path& name,
                               const std::filesystem::path& target) const {
        const auto link = m_path / name;
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_symlink(target, link);
        return link;
    }

private:
    std::filesystem::path m_path;
};

// A KORAVIN_PORTS folder: only its COM<n> entries are ports while it lives.
class PortsFolder : public TemporaryFolder {
public:
    PortsFolder() : m_environment("KORAVIN_PORTS", Path().string()) {}

private:
    ScopedEnvironment m_environment;
};

} // namespace koravin::test
