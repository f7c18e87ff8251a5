/*
 * Carries RTU requests over a Modbus TCP connection. Write strips the address and CRC, numbers the
 * request with the next transaction identifier and sends it. Received is called as bytes arrive;
 * it cuts MBAP frames out of m_stream and puts the reply that matches the transaction and the
 * awaited unit into m_data as an RTU frame.
 */
#include "modbus_tcp_port.h"

#include "mbap.h"

#include <cerrno>

namespace koravin {

ModbusTcpPort::ModbusTcpPort(PortName name, std::chrono::milliseconds timeout)
    : NetworkPort(std::move(name), timeout) {}

void ModbusTcpPort::Open(int /*portNumber*/, std::uint32_t /*baudRate*/, int /*parity*/,
                         int /*stopBits*/) {
    m_stream.clear();
    m_awaitedUnit.reset();
    // Each Open starts over, so a server refused as not Modbus TCP earlier is tried afresh on the
    // new connection.
    m_notModbusTcp = false;
    Connect(DeadlineFromNow());
}

void ModbusTcpPort::Write(const ByteFrame& frame) {
    RaiseIfClosed();
    const std::optional<ByteFrame> pdu = mbap::PduOfRtu(frame);
    if (!pdu || pdu->size() > mbap::kLongestPdu)
        Raise(EPROTONOSUPPORT, PortProblem::RequestsOnly);
    ++m_transaction;
    // A broadcast is not answered; nothing is awaited.
    m_awaitedUnit = frame[0] != 0 ? std::optional<std::uint8_t>(frame[0]) : std::nullopt;
    Send(mbap::Encode({m_transaction, frame[0], *pdu}));
}

void ModbusTcpPort::PurgeInput() {
    ReceiveArrived();
    m_data.clear();
}

std::uint32_t ModbusTcpPort::GetInputQueueLength() {
    const std::uint32_t length = NetworkPort::GetInputQueueLength();
    if (m_notModbusTcp)
        Raise(EPROTO, PortProblem::NotModbusTcp);
    return length;
}

void ModbusTcpPort::Received(const std::uint8_t* bytes, std::size_t count) {
    if (m_notModbusTcp)
        return;
    m_stream.insert(m_stream.end(), bytes, bytes + count);
    for (;;) {
        mbap::Cut cut = mbap::TakeFrame(m_stream);
        if (cut.broken) {
            m_notModbusTcp = true;
            m_stream.clear();
        }
        if (!cut.adu)
            return;
        // When nothing is awaited (after a broadcast, or once the reply was taken), the empty
        // optional equals no unit, so every frame is dropped.
        if (cut.adu->transaction != m_transaction || cut.adu->unit != m_awaitedUnit)
            continue; // late: its request was given up
        const ByteFrame reply = mbap::RtuFrame(cut.adu->unit, cut.adu->pdu);
        m_data.insert(m_data.end(), reply.begin(), reply.end());
        m_awaitedUnit.reset();
    }
}

} // namespace koravin
