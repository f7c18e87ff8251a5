#include "port_provider.h"

#include "port_map.h"

namespace koravin {

namespace {

class SystemProvider final : public PortProvider {
public:
    std::unique_ptr<SerialPort> CreatePort() override { return std::make_unique<SerialPort>(); }
    std::vector<PortInfo> ListOpenablePorts() override { return ListOpenableSystemPorts(); }
};

PortProvider*& Installed() {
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

PortProvider* SetPortProvider(PortProvider* provider) {
    PortProvider* previous = Installed();
    Installed() = provider;
    return previous;
}

} // namespace koravin
