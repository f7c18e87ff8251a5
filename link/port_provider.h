#pragma once

#include "serial_port.h"

#include <memory>
#include <string>
#include <vector>

namespace koravin {

struct PortInfo {
    int number = 0;     // the COM number, 1..254
    std::string device; // the device file (or what a simulated port calls itself)
};

// Hands out serial ports and lists those that can be opened now. The system provider makes real
// ports; tests and the simulated bus install another.
class PortProvider {
public:
    virtual ~PortProvider() = default;
    virtual std::unique_ptr<SerialPort> CreatePort() = 0;
    // The ports that can be opened at this moment, in ascending COM number order.
    virtual std::vector<PortInfo> ListOpenablePorts() = 0;
};

// Through the installed provider.
std::unique_ptr<SerialPort> CreatePort();
std::vector<PortInfo> ListOpenablePorts();

// Installs a provider (not owned); nullptr restores the system's. Returns the previous one.
// Not synchronised: install before any thread creates ports.
PortProvider* SetPortProvider(PortProvider* provider);

// The system provider: real ports through the COM number map.
PortProvider& SystemPortProvider();

} // namespace koravin
