#include "network_port.h"

#include "system_error_code.h"

namespace koravin {

NetworkPort::NetworkPort(PortName name, std::chrono::milliseconds timeout)
    : m_name(std::move(name)), m_timeout(timeout) {}

NetworkPort::~NetworkPort() {
    NetworkPort::Close();
}

void NetworkPort::Close() noexcept {
    if (m_socket != socket_io::kNoSocket)
        socket_io::CloseGracefully(m_socket);
    m_socket = socket_io::kNoSocket;
    m_data.clear();
    m_serverClosed = false;
}

bool NetworkPort::IsOpen() const noexcept {
    return m_socket != socket_io::kNoSocket;
}

void NetworkPort::RaiseIfClosed() const {
    if (m_socket == socket_io::kNoSocket)
        throw SerialError(SystemCode::BadHandle);
}

void NetworkPort::Raise(std::uint32_t code, PortProblem problem, PortSetting setting) const {
    PortFailure failure;
    failure.problem = problem;
    failure.port = ToString(m_name);
    failure.setting = setting;
    throw SerialError(code, std::move(failure));
}

void NetworkPort::RaiseLost(std::uint32_t cause) const {
    PortFailure failure;
    failure.problem = PortProblem::ConnectionLost;
    failure.port = ToString(m_name);
    failure.cause = static_cast<int>(cause);
    throw SerialError(SystemCode::IoFailure, std::move(failure));
}

void NetworkPort::Connect(Deadline deadline) {
    Close();
    auto resolved = socket_io::Resolve(m_name.host, m_name.port);
    if (const auto* failed = std::get_if<socket_io::ResolveFailure>(&resolved)) {
        if (failed->systemError)
            Raise(failed->code, PortProblem::Unreachable);
        PortFailure failure;
        failure.problem = PortProblem::HostNotFound;
        failure.port = ToString(m_name);
        failure.text = failed->text;
        throw SerialError(SystemCode::NoSuchDevice, std::move(failure));
    }
    std::uint32_t lastError = SystemCode::TimedOut;
    for (const socket_io::Address& address : std::get<std::vector<socket_io::Address>>(resolved)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            lastError = SystemCode::TimedOut;
            break;
        }
        lastError = socket_io::Connect(address, deadline, m_socket);
        if (lastError == 0)
            return;
    }
    Raise(lastError, PortProblem::Unreachable);
}

void NetworkPort::Send(const ByteFrame& bytes) {
    RaiseIfClosed();
    if (m_serverClosed)
        RaiseLost(0);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const socket_io::Transfer transfer =
            socket_io::SendSome(m_socket, bytes.data() + sent, bytes.size() - sent);
        sent += transfer.count;
        if (transfer.error != 0)
            RaiseLost(transfer.error);
        if (transfer.wouldBlock &&
            !socket_io::AwaitReady(m_socket, socket_io::Await::Writable, DeadlineFromNow()))
            RaiseLost(SystemCode::TimedOut);
    }
}

void NetworkPort::ReceiveArrived() {
    RaiseIfClosed();
    while (!m_serverClosed) {
        std::uint8_t buffer[512];
        const socket_io::Transfer transfer =
            socket_io::ReceiveSome(m_socket, buffer, sizeof buffer);
        if (transfer.count > 0)
            Received(buffer, transfer.count);
        else if (transfer.closed)
            m_serverClosed = true;
        else if (transfer.wouldBlock)
            return;
        else
            RaiseLost(transfer.error);
    }
}

void NetworkPort::AwaitAnswer(const std::function<bool()>& done, Deadline deadline,
                              PortSetting setting) {
    ReceiveArrived();
    while (!done()) {
        if (m_serverClosed)
            RaiseLost(0);
        if (!socket_io::AwaitReady(m_socket, socket_io::Await::Readable, deadline))
            Raise(SystemCode::TimedOut, PortProblem::NoAnswer, setting);
        ReceiveArrived();
    }
}

std::uint32_t NetworkPort::GetInputQueueLength() {
    ReceiveArrived();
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
        throw SerialError(
            SystemCode::IoFailure); // read although nothing was there: as a local port does
    }
    const std::uint8_t byte = m_data.front();
    m_data.pop_front();
    return byte;
}

} // namespace koravin
