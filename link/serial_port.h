#pragma once

#include "byte_frame.h"
#include "port_failure.h"
#include "wait.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace koravin {

// A failing system call of a serial port. Carries the errno value taken right after the call,
// and for a port on the network what went wrong there.
class SerialError : public std::exception {
public:
    explicit SerialError(std::uint32_t errorCode) noexcept : m_errorCode(errorCode) {}
    SerialError(std::uint32_t errorCode, PortFailure failure)
        : m_errorCode(errorCode), m_failure(std::move(failure)) {}

    // The system's message for the code, at most maxLength - 1 characters and a NUL. Sets
    // *helpContext to 0 when given. False (and an empty buffer) when the system has no text.
    bool GetErrorMessage(char* buffer, unsigned maxLength, unsigned* helpContext = nullptr) const;

    // The system's message followed by a line break, or empty when there is none. For a
    // PortProblem an English text that names the port and what went wrong, with its line break.
    std::string GetErrorText() const;

    const char* what() const noexcept override { return "serial port failure"; }

    // The port went away while in use (an adapter pulled, a connection lost) or is not there to
    // open (also a server that cannot be reached).
    bool PortVanished() const noexcept;

    const PortFailure& Failure() const noexcept { return m_failure; }

    std::uint32_t m_errorCode;

private:
    PortFailure m_failure;
};

// One serial port, known by its COM number. Every operation is virtual so that a simulated or
// fake port can stand in (see port_provider.h). Every failing system call raises SerialError.
class SerialPort {
public:
    SerialPort() = default;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    virtual ~SerialPort();

    // Opens COM portNumber exclusively with 8 data bits, the given parity and stop-bit codes
    // (ParityCode, StopBitsCode; an unknown code leaves that setting as read) and no flow
    // control. The port counts as open as soon as the device is open, also when writing the
    // settings then fails; the caller's Close releases it. Opening an open port first releases
    // what it held.
    virtual void Open(int portNumber, std::uint32_t baudRate, int parity, int stopBits);
    // Sets the line of the open port in place, keeping what it holds open (a connection to a
    // server on the network); false where the port cannot, which is then closed and opened with
    // the new settings. Raises as Open does for a setting.
    virtual bool ChangeLine(std::uint32_t /*baudRate*/, int /*parity*/, int /*stopBits*/) {
        return false;
    }
    // Releases the port if it is open. Never raises.
    virtual void Close() noexcept;
    virtual bool IsOpen() const noexcept;

    // Writes every byte of the frame, going on after a partial write: it returns only when all
    // bytes went to the driver.
    virtual void Write(const ByteFrame& frame);
    // Discards everything received and not yet read.
    virtual void PurgeInput();
    // The number of received bytes not yet read, at this instant.
    virtual std::uint32_t GetInputQueueLength();
    // Reads one byte; only called for bytes the queue length reported, so it never waits. Raises
    // EIO when there is nothing to read after all (the line was hung up), rather than block.
    virtual std::uint8_t ReadByte();

    // The fixed wait after a request: until duration has passed since start, or stop() holds
    // (looked for every 50 ms); false then. A port on the network takes in what arrives
    // meanwhile, so that the answers of its server are timed as they come.
    virtual bool WaitWatching(std::chrono::steady_clock::time_point start,
                              std::chrono::milliseconds duration,
                              const std::function<bool()>& stop) {
        return WaitFromUnless(start, duration, stop);
    }

    // Added to every fixed wait after a request: the network's round trip for a port on the
    // network (its URL's latency), nothing for a local port.
    virtual std::chrono::milliseconds ExtraWait() const noexcept { return {}; }

    // Opens this device file as Open does a COM number's: for a port named by its path.
    void OpenDevice(const std::string& devicePath, std::uint32_t baudRate, int parity,
                    int stopBits);

    // Whether the device file could be opened now: it exists, is a terminal, and no other
    // program holds it (exclusive mode, flock or a live UUCP lock file). Opens it nonblocking,
    // changes no setting and closes it at once, so a port in use elsewhere is not disturbed.
    static bool CanOpen(const std::string& devicePath) noexcept;

private:
    void ApplyLineSettings(std::uint32_t baudRate, int parity, int stopBits);
    void RaiseIfClosed() const;

    int m_fd = -1;
    bool m_isPseudoTerminal = false;
    std::string m_lockFile; // the UUCP lock file this port holds, empty if none
};

} // namespace koravin
