#pragma once

#include "port_name.h"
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

// The port for a name of a command line (port_name.h): for COM<n> the installed provider's
// (open it with name.OpenNumber()); for a device path or a URL a port bound to that target,
// which Open opens whatever COM number it is given.
std::unique_ptr<SerialPort> CreatePortFor(const PortName& name);

// Installs a provider (not owned); nullptr restores the system's. Returns the previous one.
// Not synchronised: install before any thread creates ports.
PortProvider* SetPortProvider(PortProvider* provider);

// The system provider: real ports through the COM number map (a local device, or a port on the
// network where the ports folder names one).
PortProvider& SystemPortProvider();

} // namespace koravin
