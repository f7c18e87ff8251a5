/*
 * Picks and drives the port behind a COM number. MappedPort::Open looks up what the number stands
 * for now, raises ENOENT when it maps to nothing and EINVAL for a bad ports-folder entry, then
 * builds the inner port with CreateBoundPort and opens it. Every later call is passed on to that
 * inner port. Before a port has been built, the read and write calls raise EBADF through Inner,
 * while IsOpen, ChangeLine, WaitWatching and ExtraWait answer without one.
 */
#include "mapped_port.h"

#include "modbus_tcp_port.h"
#include "port_map.h"
#include "raw_tcp_port.h"
#include "rfc2217_port.h"

#include <cerrno>
#include <stdexcept>

namespace koravin {

namespace {

// A local device named by its path.
class DevicePathPort final : public SerialPort {
public:
    explicit DevicePathPort(std::string path) : m_path(std::move(path)) {}
    void Open(int /*portNumber*/, std::uint32_t baudRate, int parity, int stopBits) override {
        // The COM number is ignored: the device opened is the path given at construction.
        OpenDevice(m_path, baudRate, parity, stopBits);
    }

private:
    std::string m_path;
};

} // namespace

std::unique_ptr<SerialPort> CreateBoundPort(const PortName& name) {
    switch (name.kind) {
    case PortKind::Device:
        return std::make_unique<DevicePathPort>(name.device);
    case PortKind::Rfc2217:
        return std::make_unique<Rfc2217Port>(name);
    case PortKind::RawTcp:
        return std::make_unique<RawTcpPort>(name);
    case PortKind::ModbusTcp:
        return std::make_unique<ModbusTcpPort>(name);
    case PortKind::ComNumber:
        break;
    }
    // A ComNumber target ends up here, so Open raises std::invalid_argument for it, not
    // SerialError.
    throw std::invalid_argument("a COM number is not bound to a target");
}

void MappedPort::Open(int portNumber, std::uint32_t baudRate, int parity, int stopBits) {
    Close();
    // The previous inner port is dropped before the lookup, so after a failed Open there is no
    // port and Inner raises EBADF.
    m_inner.reset();
    const std::optional<ComTarget> target = TargetOfCom(portNumber);
    if (!target)
        throw SerialError(ENOENT);
    if (const auto* bad = std::get_if<BadPortEntry>(&*target)) {
        PortFailure failure;
        failure.problem = PortProblem::BadEntry;
        failure.port = bad->path;
        failure.text = bad->content;
        throw SerialError(EINVAL, std::move(failure));
    }
    m_inner = CreateBoundPort(std::get<PortName>(*target));
    m_inner->Open(portNumber, baudRate, parity, stopBits);
}

bool MappedPort::ChangeLine(std::uint32_t baudRate, int parity, int stopBits) {
    return m_inner && m_inner->IsOpen() && m_inner->ChangeLine(baudRate, parity, stopBits);
}

void MappedPort::Close() noexcept {
    if (m_inner)
        m_inner->Close();
}

bool MappedPort::IsOpen() const noexcept {
    return m_inner && m_inner->IsOpen();
}

SerialPort& MappedPort::Inner() const {
    if (!m_inner)
        throw SerialError(EBADF);
    return *m_inner;
}

void MappedPort::Write(const ByteFrame& frame) {
    Inner().Write(frame);
}

void MappedPort::PurgeInput() {
    Inner().PurgeInput();
}

std::uint32_t MappedPort::GetInputQueueLength() {
    return Inner().GetInputQueueLength();
}

std::uint8_t MappedPort::ReadByte() {
    return Inner().ReadByte();
}

bool MappedPort::WaitWatching(std::chrono::steady_clock::time_point start,
                              std::chrono::milliseconds duration,
                              const std::function<bool()>& stop) {
    // With no inner port, the base class wait is used.
    return m_inner ? m_inner->WaitWatching(start, duration, stop)
                   : SerialPort::WaitWatching(start, duration, stop);
}

std::chrono::milliseconds MappedPort::ExtraWait() const noexcept {
    return m_inner ? m_inner->ExtraWait() : std::chrono::milliseconds{0};
}

} // namespace koravin
