/*
 * Routes every port creation and listing through one process-wide provider. That provider is the
 * one installed by SetPortProvider, or the system provider when none is installed. Names other
 * than COM numbers skip the provider and go to CreateBoundPort.
 */
#include "port_provider.h"

#include "mapped_port.h"
#include "port_map.h"

namespace koravin {

namespace {

class SystemProvider final : public PortProvider {
public:
    std::unique_ptr<SerialPort> CreatePort() override { return std::make_unique<MappedPort>(); }
    std::vector<PortInfo> ListOpenablePorts() override { return ListOpenableSystemPorts(); }
};

PortProvider*& Installed() {
    // As a function-local static, the pointer is null from the start, whatever order other statics
    // are built in.
    static PortProvider* provider = nullptr;
    return provider;
}

PortProvider& Current() {
    PortProvider* provider = Installed();
    return provider ? *provider : SystemPortProvider();
}

} // namespace

PortProvider& SystemPortProvider() {
    static SystemProvider provider;
    return provider;
}

std::unique_ptr<SerialPort> CreatePort() {
    return Current().CreatePort();
}

std::vector<PortInfo> ListOpenablePorts() {
    return Current().ListOpenablePorts();
}

std::unique_ptr<SerialPort> CreatePortFor(const PortName& name) {
    if (name.kind == PortKind::ComNumber)
        return CreatePort();
    return CreateBoundPort(name);
}

PortProvider* SetPortProvider(PortProvider* provider) {
    PortProvider* previous = Installed();
    Installed() = provider;
    return previous;
}

} // namespace koravin
