#pragma once

// Tests against koravin-sim on real ptys, with real waits.

#include "simulator_process.h"

#include "link/modbus_master.h"
#include "link/serial_port.h"
#include "link/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace koravin::sim::test {

// The simulator serves its demo bus, or the devices given as --device specs, before each test
// starts (a simulator that did not come up fails the test there).
class SimulatorTest : public ::testing::Test {
protected:
    explicit SimulatorTest(const std::vector<std::string>& devices = {},
                           const std::vector<std::string>& arguments = {})
        : simulator_(devices, arguments) {}
    void SetUp() override { ASSERT_TRUE(simulator_.Ready()); }

    // A probe of registers 0..3 as the scan sends it: input left on the line is dropped first, and
    // the scan's wait at 9600 baud and above is waited, plus the port's own (a network's).
    ResponseStatus Probe(SerialPort& port, int address) {
        using namespace std::chrono_literals;
        ModbusMaster::BuildRequest(request_, address, 3, 0, 4, 0);
        port.PurgeInput();
        const auto written = SteadyNow();
        port.Write(request_);
        port.WaitWatching(written, 100ms + port.ExtraWait(), [] { return false; });
        return ModbusMaster::ReadResponse(port, request_, response_);
    }

    SimulatorProcess simulator_;
    ByteFrame request_;
    ByteFrame response_;
};

} // namespace koravin::sim::test
