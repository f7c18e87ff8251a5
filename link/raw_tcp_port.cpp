/*
 * A NetworkPort that writes frames as they are and appends every received byte to m_data; Open
 * only connects.
 */
#include "raw_tcp_port.h"

namespace koravin {

RawTcpPort::RawTcpPort(PortName name, std::chrono::milliseconds timeout)
    : NetworkPort(std::move(name), timeout) {}

void RawTcpPort::Open(int /*portNumber*/, std::uint32_t /*baudRate*/, int /*parity*/,
                      int /*stopBits*/) {
    Connect(DeadlineFromNow());
}

void RawTcpPort::Write(const ByteFrame& frame) {
    Send(frame);
}

void RawTcpPort::PurgeInput() {
    // m_data is cleared after ReceiveArrived, so anything that call passes to Received is dropped
    // as well.
    ReceiveArrived();
    m_data.clear();
}

void RawTcpPort::Received(const std::uint8_t* bytes, std::size_t count) {
    m_data.insert(m_data.end(), bytes, bytes + count);
}

} // namespace koravin
