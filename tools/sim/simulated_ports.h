#pragma once

#include "bus.h"
#include "link/port_provider.h"
#include "link/wait.h"

#include <chrono>
#include <memory>

namespace koravin::sim {

// The virtual clock's time stamps start here (Now() of the link), so that tests see fixed times.
constexpr std::chrono::system_clock::time_point kVirtualClockStart =
    std::chrono::sys_days{std::chrono::year{2026} / 3 / 2} + std::chrono::hours{8};

// Simulated buses on COM numbers, for tests. While it lives it is the link's port provider, and
// a virtual clock stands in for the link's Wait, Now and SteadyNow: Wait advances virtual time at
// once, so a scan of 248 addresses takes milliseconds and always comes out the same, however busy
// the machine is. Destruction restores the previous provider, wait and clocks.
//
// Its ports behave like real ones (with the system's codes, link/system_error_code.h): Open of a
// COM without a bus raises ENOENT, of a COM that another port has open EBUSY, with a baud rate that
// termios lacks EINVAL (the port is then open, as a real one is, with the line as it was); any
// operation on a closed port raises EBADF, and ReadByte with nothing there EIO. On the line, an
// unknown parity or stop code keeps the setting the line had, and one and a half stop bits are two,
// as termios has them; the line's settings outlast the port. Each Write is one request frame. Safe
// to use from several threads; the buses themselves are not locked against a test's direct calls.
class SimulatedPorts : public PortProvider {
public:
    SimulatedPorts();
    ~SimulatedPorts() override;
    SimulatedPorts(const SimulatedPorts&) = delete;
    SimulatedPorts& operator=(const SimulatedPorts&) = delete;

    // COM n carries this bus and is listed as openable ("sim:COM<n>").
    Bus& AddBus(int comNumber);
    Bus* BusOf(int comNumber);

    // Open of that COM raises SerialError(errnoValue); 0 clears. The COM stays listed: the
    // failure stands for something that happens between listing and opening.
    void FailOpen(int comNumber, int errnoValue);
    // From now on Write, PurgeInput, GetInputQueueLength and ReadByte of ports on that COM raise
    // SerialError(errnoValue), as on an unplugged adapter; 0 clears.
    void FailOperations(int comNumber, int errnoValue);

    // The adapter is pulled after this many more requests on that COM: from the next one on,
    // operations raise SerialError(operationsErrno) and opening raises SerialError(openErrno),
    // as FailOperations and FailOpen make them.
    void FailAfterRequests(int comNumber, int requests, int operationsErrno, int openErrno);

    // Virtual time since construction.
    std::chrono::microseconds Elapsed() const;
    // Lets virtual time pass without a Wait of the tool.
    void Advance(std::chrono::nanoseconds duration);

    std::unique_ptr<SerialPort> CreatePort() override;
    std::vector<PortInfo> ListOpenablePorts() override;

    struct State;

private:
    std::shared_ptr<State> state_;
    PortProvider* previousProvider_ = nullptr;
    WaitFunction previousWait_;
    ClockFunction previousClock_;
    SteadyClockFunction previousSteadyClock_;
};

} // namespace koravin::sim
