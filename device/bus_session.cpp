/*
 * Runs the register window's link to one device over a port it owns. It opens the port with the
 * device's settings, builds requests into its own frame, writes them after an optional purge and a
 * fixed wait, and reads replies into its response frame. Send reopens a closed port, so a session
 * closed after a failure recovers on its next transaction.
 */
#include "bus_session.h"

#include "link/port_provider.h"
#include "link/serial_port.h"
#include "link/wait.h"

namespace koravin {

ReadTiming TimingForBaudRate(std::uint32_t baudRate, ReadTiming current) {
    using std::chrono::milliseconds;
    // Each known rate maps to a response delay and a minimum cycle time, both shorter on faster
    // lines. For example, 9600 gives 250 ms and 333 ms, and any other rate keeps current.
    switch (baudRate) {
    case 4800:
        return {milliseconds(400), milliseconds(500)};
    case 9600:
        return {milliseconds(250), milliseconds(333)};
    case 19200:
        return {milliseconds(150), milliseconds(250)};
    case 57600:
        return {milliseconds(100), milliseconds(200)};
    case 115200:
        return {milliseconds(50), milliseconds(100)};
    default:
        return current;
    }
}

BusSession::BusSession(const DeviceEntry& device) : m_port(CreatePort()), m_device(device) {}

BusSession::~BusSession() {
    Close();
}

void BusSession::ChooseTiming() {
    m_timing = TimingForBaudRate(static_cast<std::uint32_t>(m_device.baudRate), m_timing);
}

void BusSession::Reopen() {
    m_port->Close();
    m_port->Open(m_device.portNumber, static_cast<std::uint32_t>(m_device.baudRate),
                 m_device.parity, m_device.stopBits);
}

void BusSession::EnsureOpen() {
    if (!m_port->IsOpen())
        Reopen();
}

void BusSession::Close() noexcept {
    m_port->Close();
}

bool BusSession::IsOpen() const {
    return m_port->IsOpen();
}

void BusSession::BuildRequest(int function, int a, int b, int c, const ByteFrame& data) {
    ModbusMaster::BuildRequest(m_request, m_device.slaveAddress, function, a, b, c, data);
}

void BusSession::Send(const ByteFrame& request, bool purgeFirst, std::chrono::milliseconds wait) {
    EnsureOpen();
    if (purgeFirst)
        m_port->PurgeInput();
    m_port->Write(request);
    Wait(wait);
}

ResponseStatus BusSession::ReadReply(const ByteFrame& request) {
    return ModbusMaster::ReadResponse(*m_port, request, m_response);
}

} // namespace koravin
