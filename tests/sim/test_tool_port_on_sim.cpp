// The tool's own serial port against koravin-sim on real ptys, with real waits.

#include "frames.h"
#include "simulator_test.h"

#include "link/line_settings.h"
#include "link/modbus_master.h"
#include "link/serial_port.h"
#include "link/wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace koravin::sim {
namespace {

using test::Frame;
using test::SimulatorProcess;
using namespace std::chrono_literals;

using ToolPortOnSimulatorTest = test::SimulatorTest;

// Probe and response_ come from the fixture, whose simulator serves COM3; address 1 answers its
// four registers, while address 2 gets no reply.
TEST_F(ToolPortOnSimulatorTest, ProbeAnsweredAndThePortHeldExclusively) {
    SerialPort port;
    port.Open(3, 9600, ParityCode::Even, StopBitsCode::One);
    EXPECT_EQ(Probe(port, 1), ResponseStatus::Accepted);
    EXPECT_EQ(response_, Frame({1, 3, 8, 0, 1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(Probe(port, 2), ResponseStatus::NothingReceived);

    SerialPort second;
    // While the first port holds COM3, a second open must throw EBUSY; reaching ADD_FAILURE means
    // the port was not held exclusively.
    try {
        second.Open(3, 9600, ParityCode::Even, StopBitsCode::One);
        ADD_FAILURE() << "a second open of COM3 succeeded";
    } catch (const SerialError& e) {
        EXPECT_EQ(e.m_errorCode, static_cast<std::uint32_t>(EBUSY));
    }
    second.Close();
    port.Close();
    // The simulator holds nothing of the port: once closed it can be opened again.
    second.Open(3, 9600, ParityCode::Even, StopBitsCode::One);
    // Address 7 answering on the reopened port shows the line works again after a full close and
    // reopen.
    EXPECT_EQ(Probe(second, 7), ResponseStatus::Accepted);
}

// Each case opens COM3 at one setting and probes one device, so the status shows whether that
// device's own settings were matched; stop bits and odd parity still keep devices apart.
TEST_F(ToolPortOnSimulatorTest, DevicesAnswerOnlyTheirLineSettings) {
    struct Case {
        int address;
        std::uint32_t baud;
        int parity;
        int stopBits;
        ResponseStatus expected;
    };
    const Case cases[] = {
        {1, 9600, ParityCode::Even, StopBitsCode::One, ResponseStatus::Accepted},
        {1, 19200, ParityCode::Even, StopBitsCode::One, ResponseStatus::NothingReceived},
        {1, 9600, ParityCode::Odd, StopBitsCode::One, ResponseStatus::NothingReceived},
        {1, 9600, ParityCode::Even, StopBitsCode::Two, ResponseStatus::NothingReceived},
        // A pty cannot tell even parity from none.
        {1, 9600, ParityCode::None, StopBitsCode::One, ResponseStatus::Accepted},
        {12, 19200, ParityCode::None, StopBitsCode::One, ResponseStatus::Accepted},
        {12, 19200, ParityCode::Even, StopBitsCode::One, ResponseStatus::Accepted},
        {33, 9600, ParityCode::Odd, StopBitsCode::Two, ResponseStatus::Accepted},
        {33, 9600, ParityCode::Odd, StopBitsCode::One, ResponseStatus::NothingReceived},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "address " << c.address << " at " << c.baud << " parity "
                                        << c.parity << " stop " << c.stopBits);
        SerialPort port;
        port.Open(3, c.baud, c.parity, c.stopBits);
        EXPECT_EQ(Probe(port, c.address), c.expected)
            << "received " << ::testing::PrintToString(response_);
    }
}

// The reply to the settings write still comes at the old settings; after that, address 7 is gone
// and address 8 answers only once the port is reopened at the new settings.
TEST_F(ToolPortOnSimulatorTest, SettingsWriteIsFollowedByTheNewSettings) {
    SerialPort port;
    port.Open(3, 9600, ParityCode::Even, StopBitsCode::One);
    // Address 8, 19200 baud, odd parity, one stop bit, factor 5.
    ModbusMaster::BuildRequest(request_, 7, 16, 0, 5, 0, {0, 8, 0, 2, 0, 2, 0, 1, 0, 5});
    port.Write(request_);
    // The wait is a real 250 ms, so the reply has time to cross the pty before the read.
    Wait(250ms);
    EXPECT_EQ(ModbusMaster::ReadResponse(port, request_, response_), ResponseStatus::Accepted);
    EXPECT_EQ(response_, Frame({7, 16, 0, 0, 0, 5}));
    EXPECT_EQ(Probe(port, 7), ResponseStatus::NothingReceived);
    port.Close();
    port.Open(3, 19200, ParityCode::Odd, StopBitsCode::One);
    // The registers read back hold the values just written: address 8, codes 2, 2, 1 and factor 5.
    EXPECT_EQ(Probe(port, 8), ResponseStatus::Accepted);
    EXPECT_EQ(response_, Frame({8, 3, 8, 0, 8, 0, 2, 0, 2, 0, 1}));
}

// Uses SimulatorProcess directly so the test can stop the simulator itself; symlink_status checks
// the link and not its target, so a dangling COM3 link would still count as left behind.
TEST(ToolPortOnSimulator, EndsOnSigtermAndTakesItsEntriesAlong) {
    SimulatorProcess simulator;
    ASSERT_TRUE(simulator.Ready());
    EXPECT_TRUE(std::filesystem::is_symlink(simulator.PortsDir() / "COM3"));
    EXPECT_EQ(simulator.Stop(), 0);
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::symlink_status(simulator.PortsDir() / "COM3")));
}

} // namespace
} // namespace koravin::sim
