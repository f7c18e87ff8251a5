/*
 * Turns a port named on the command line into a PortArgument, opens it as a SerialPort, and finds
 * the COM number for the update tool. MakePort wraps the provider's port in ExtraWaitPort only
 * when an extra wait is asked for. The wrapper forwards each call unchanged and adds its wait to
 * the inner port's own. ComNumberForTool matches device paths by their canonical form, so a
 * symlink and its target count as the same port.
 */
#include "port_argument.h"

#include "link/port_map.h"
#include "link/port_provider.h"

#include <filesystem>
#include <system_error>

namespace koravin::cli {

namespace {

std::string Canonical(const std::string& path) {
    std::error_code error;
    const auto canonical = std::filesystem::canonical(path, error);
    // A path that cannot be resolved, such as a missing device, is compared as written.
    return error ? path : canonical.string();
}

// A port that waits longer after each request than the port it stands for: for a slow
// converter, as a URL's latency does for a network.
class ExtraWaitPort final : public SerialPort {
public:
    ExtraWaitPort(std::unique_ptr<SerialPort> port, std::chrono::milliseconds extra)
        : m_port(std::move(port)), m_extra(extra) {}

    void Open(int portNumber, std::uint32_t baudRate, int parity, int stopBits) override {
        m_port->Open(portNumber, baudRate, parity, stopBits);
    }
    void Close() noexcept override { m_port->Close(); }
    bool IsOpen() const noexcept override { return m_port->IsOpen(); }
    void Write(const ByteFrame& frame) override { m_port->Write(frame); }
    void PurgeInput() override { m_port->PurgeInput(); }
    std::uint32_t GetInputQueueLength() override { return m_port->GetInputQueueLength(); }
    std::uint8_t ReadByte() override { return m_port->ReadByte(); }
    // The waits add up, so the inner port's latency is kept and lengthened rather than replaced.
    std::chrono::milliseconds ExtraWait() const noexcept override {
        return m_port->ExtraWait() + m_extra;
    }

private:
    std::unique_ptr<SerialPort> m_port;
    std::chrono::milliseconds m_extra;
};

} // namespace

std::variant<PortArgument, std::string> ParsePortArgument(std::string_view text) {
    std::string given(text);
    // A relative device path ("./ttyV0", "ports/COM3"): from the working folder.
    if (!given.empty() && given.front() != '/' && given.find('/') != std::string::npos &&
        given.find("://") == std::string::npos) {
        std::error_code error;
        const auto absolute = std::filesystem::absolute(given, error);
        if (!error)
            given = absolute.lexically_normal().string();
    }
    const auto parsed = ParsePortName(given);
    if (const auto* reason = std::get_if<std::string>(&parsed))
        return given.find("://") == std::string::npos ? std::string() : *reason;
    const PortName& name = std::get<PortName>(parsed);
    return PortArgument{ToString(name), name.kind == PortKind::ComNumber ? name.comNumber : 0,
                        name.kind == PortKind::Device ? name.device : std::string(), name};
}

std::unique_ptr<SerialPort> MakePort(const PortArgument& port,
                                     std::chrono::milliseconds extraWait) {
    auto made = CreatePortFor(port.parsed);
    // A zero extra wait returns the provider's port unwrapped.
    if (extraWait.count() == 0)
        return made;
    return std::make_unique<ExtraWaitPort>(std::move(made), extraWait);
}

std::optional<int> ComNumberForTool(const PortArgument& port) {
    if (port.comNumber != 0)
        return port.comNumber;
    if (port.device.empty())
        return std::nullopt;
    const std::string device = Canonical(port.device);
    // The numbers are tried in ascending order, so when two COM numbers map to one device, the
    // lower one is returned.
    for (int number = kFirstComNumber; number <= kLastComNumber; ++number)
        if (const auto mapped = DevicePathOfCom(number); mapped && Canonical(*mapped) == device)
            return number;
    return std::nullopt;
}

} // namespace koravin::cli
