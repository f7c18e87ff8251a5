#pragma once

#include "link/port_provider.h"

#include <memory>
#include <utility>
#include <vector>

namespace koravin {

// A port provider that lists the given ports as openable; installed while it lives. Its ports
// are never opened by the tests that use it.
class ListedPorts final : public PortProvider {
public:
    explicit ListedPorts(std::vector<PortInfo> ports)
        : m_ports(std::move(ports)), m_previous(SetPortProvider(this)) {}
    ~ListedPorts() override { SetPortProvider(m_previous); }

    std::unique_ptr<SerialPort> CreatePort() override { return std::make_unique<SerialPort>(); }
    std::vector<PortInfo> ListOpenablePorts() override { return m_ports; }

private:
    std::vector<PortInfo> m_ports;
    PortProvider* m_previous;
};

} // namespace koravin
