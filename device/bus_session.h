#pragma once

#include "link/device_entry.h"
#include "link/byte_frame.h"
#include "link/modbus_master.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace koravin {

class SerialPort;

// The waits of the register window's reading and writing, chosen by baud rate.
struct ReadTiming {
    std::chrono::milliseconds responseDelay{0};
    std::chrono::milliseconds minCycleTime{0};
};

// The timing for a baud rate; a rate the table lacks leaves the timing as it was.
ReadTiming TimingForBaudRate(std::uint32_t baudRate, ReadTiming current);

// The register window's connection to its device: its own port, the device's settings as the
// window uses them, and the request and reply frames of its transactions. A transaction is:
// (for readings) discard the input, write the request, wait a fixed time, read what arrived.
// Port failures raise SerialError.
class BusSession {
public:
    explicit BusSession(const DeviceEntry& device);
    ~BusSession();
    BusSession(const BusSession&) = delete;
    BusSession& operator=(const BusSession&) = delete;

    DeviceEntry& Device() { return m_device; }
    const DeviceEntry& Device() const { return m_device; }
    int ConversionFactor() const { return m_conversionFactor; }
    void SetConversionFactor(int factor) { m_conversionFactor = factor; }
    const ReadTiming& Timing() const { return m_timing; }
    // Chooses the timing by the device's baud rate.
    void ChooseTiming();

    // Closes the port, then opens it with the device's settings.
    void Reopen();
    // Opens the port with the device's settings unless it is open. After a port failure the
    // window lets go of its port (so that a replugged adapter gets its old device name back), and
    // the next transaction opens it again.
    void EnsureOpen();
    void Close() noexcept;
    bool IsOpen() const;

    // Builds a request to the device's slave address into the request frame.
    void BuildRequest(int function, int a, int b, int c, const ByteFrame& data = {});
    const ByteFrame& Request() const { return m_request; }

    // Writes the frame (discarding the input first when asked) and waits; opens the port first
    // if it is closed.
    void Send(const ByteFrame& request, bool purgeFirst, std::chrono::milliseconds wait);
    // Reads what has arrived as the reply to that request.
    ResponseStatus ReadReply(const ByteFrame& request);
    const ByteFrame& Response() const { return m_response; }

private:
    std::unique_ptr<SerialPort> m_port;
    DeviceEntry m_device;
    int m_conversionFactor = 0;
    ReadTiming m_timing;
    ByteFrame m_request;
    ByteFrame m_response;
};

} // namespace koravin
