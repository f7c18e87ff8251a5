// The tool's ports on the network against koravin-sim serving its demo bus over RFC 2217 and raw
// TCP on the loopback address, with real waits. The ports are made as the tool makes them: by
// COM number, through the ports folder whose COM3 entry holds the server's URL.

#include "frames.h"
#include "simulator_test.h"

#include "link/line_settings.h"
#include "link/modbus_master.h"
#include "link/port_map.h"
#include "link/port_provider.h"
#include "link/rfc2217_port.h"
#include "link/wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace koravin::sim {
namespace {

using test::Frame;
using namespace std::chrono_literals;

// The URL the simulator wrote into its COM3 entry.
PortName ServedName() {
    const auto target = TargetOfCom(3);
    EXPECT_TRUE(target && std::holds_alternative<PortName>(*target));
    return target ? std::get<PortName>(*target) : PortName{};
}

// The demo bus served with the arguments given (--rfc2217 0, --tcp 0, ...).
class RemotePortOnSimulator : public test::SimulatorTest {
protected:
    explicit RemotePortOnSimulator(const std::vector<std::string>& arguments)
        : SimulatorTest({}, arguments) {}
};

class Rfc2217OnSimulator : public RemotePortOnSimulator {
protected:
    Rfc2217OnSimulator() : RemotePortOnSimulator({"--rfc2217", "0"}) {}
};

TEST_F(Rfc2217OnSimulator, TheEntryHoldsTheServersUrlAndTheListShowsItWithoutConnecting) {
    const PortName name = ServedName();
    EXPECT_EQ(name.kind, PortKind::Rfc2217);
    EXPECT_EQ(name.host, "127.0.0.1");
    const std::vector<PortInfo> ports = ListOpenablePorts();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].number, 3);
    EXPECT_EQ(ports[0].device, ToString(name));
}

TEST_F(Rfc2217OnSimulator, SaysWhichPortItTookForPortZero) {
    EXPECT_NE(simulator_.ErrorOutput().find("COM3 is " + ToString(ServedName()) + "\n"),
              std::string::npos)
        << simulator_.ErrorOutput();
}

// Unlike on a pseudo-terminal, even parity and none are told apart.
TEST_F(Rfc2217OnSimulator, DevicesAnswerOnlyTheirExactLineSettingsParityIncluded) {
    struct Case {
        int address;
        std::uint32_t baud;
        int parity;
        int stopBits;
        ResponseStatus expected;
    };
    const Case cases[] = {
        {1, 9600, ParityCode::Even, StopBitsCode::One, ResponseStatus::Accepted},
        {1, 9600, ParityCode::None, StopBitsCode::One, ResponseStatus::NothingReceived},
        {1, 19200, ParityCode::Even, StopBitsCode::One, ResponseStatus::NothingReceived},
        {1, 9600, ParityCode::Even, StopBitsCode::Two, ResponseStatus::NothingReceived},
        {12, 19200, ParityCode::None, StopBitsCode::One, ResponseStatus::Accepted},
        {12, 19200, ParityCode::Even, StopBitsCode::One, ResponseStatus::NothingReceived},
        {33, 9600, ParityCode::Odd, StopBitsCode::Two, ResponseStatus::Accepted},
        {33, 9600, ParityCode::Odd, StopBitsCode::One, ResponseStatus::NothingReceived},
    };
    const std::unique_ptr<SerialPort> port = CreatePort();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "address " << c.address << " at " << c.baud << " parity "
                                        << c.parity << " stop " << c.stopBits);
        port->Open(3, c.baud, c.parity, c.stopBits);
        EXPECT_EQ(Probe(*port, c.address), c.expected)
            << "received " << ::testing::PrintToString(response_);
    }
}

TEST_F(Rfc2217OnSimulator, TheLineIsWhatTheServerAcknowledged) {
    Rfc2217Port port(ServedName());
    port.Open(0, 19200, ParityCode::Odd, StopBitsCode::Two);
    const Rfc2217Port::Line& line = port.AcknowledgedLine();
    EXPECT_EQ(line.baudRate, 19200u);
    EXPECT_EQ(line.dataSize, 8);
    EXPECT_EQ(line.parity, 2);   // odd
    EXPECT_EQ(line.stopSize, 2); // two
    // An unknown code asks for the server's value instead: the line stays as it is.
    port.Open(0, 9600, 9, 9);
    EXPECT_EQ(port.AcknowledgedLine().parity, 1);   // none: a new connection's
    EXPECT_EQ(port.AcknowledgedLine().stopSize, 1); // one
}

TEST_F(Rfc2217OnSimulator, ABaudRateTheServerCannotRunIsRefusedWithWhatItAnswered) {
    const std::unique_ptr<SerialPort> port = CreatePort();
    try {
        port->Open(3, 12345, ParityCode::Even, StopBitsCode::One);
        FAIL() << "the server took 12345 baud";
    } catch (const SerialError& failure) {
        EXPECT_EQ(failure.m_errorCode, static_cast<std::uint32_t>(EINVAL));
        EXPECT_EQ(failure.Failure().problem, PortProblem::SettingRefused);
        EXPECT_EQ(failure.Failure().setting, PortSetting::BaudRate);
        EXPECT_EQ(failure.Failure().requested, "12345");
        EXPECT_EQ(failure.Failure().answered, "9600");
        EXPECT_FALSE(failure.PortVanished());
        EXPECT_NE(failure.GetErrorText().find("12345"), std::string::npos);
    }
    // Open as far as connected, as a local port after a refused setting; Close releases it.
    EXPECT_TRUE(port->IsOpen());
    port->Close();
    port->Open(3, 9600, ParityCode::Even, StopBitsCode::One);
    EXPECT_EQ(Probe(*port, 7), ResponseStatus::Accepted);
}

TEST_F(Rfc2217OnSimulator, FramesHoldingTheByte0xFFGoThroughBothWays) {
    const std::unique_ptr<SerialPort> port = CreatePort();
    port->Open(3, 9600, ParityCode::Even, StopBitsCode::One);
    // Register 0x00FF is no register of the device: the request carries 0xFF and is answered
    // with exception 02, which only a request that arrived whole gets.
    ModbusMaster::BuildRequest(request_, 1, 3, 0x00FF, 1, 0);
    ASSERT_EQ(request_[3], 0xFF);
    port->Write(request_);
    Wait(100ms);
    ModbusMaster::ReadResponse(*port, request_, response_);
    EXPECT_EQ(response_, Frame({1, 0x83, 2}));
    // A settings write whose values hold 0xFF is refused the same way (address 255 is out of
    // bounds), so the device keeps its settings and answers on.
    ModbusMaster::BuildRequest(request_, 1, 16, 0, 1, 0, {0x00, 0xFF});
    port->Write(request_);
    Wait(100ms);
    ModbusMaster::ReadResponse(*port, request_, response_);
    EXPECT_EQ(response_, Frame({1, 0x90, 3}));
    EXPECT_EQ(Probe(*port, 1), ResponseStatus::Accepted);
}

TEST_F(Rfc2217OnSimulator, APurgeDropsAReplyThatWasNotRead) {
    const std::unique_ptr<SerialPort> port = CreatePort();
    port->Open(3, 9600, ParityCode::Even, StopBitsCode::One);
    ModbusMaster::BuildRequest(request_, 1, 3, 0, 4, 0);
    port->Write(request_);
    Wait(100ms);
    ASSERT_GT(port->GetInputQueueLength(), 0u);
    port->PurgeInput();
    EXPECT_EQ(port->GetInputQueueLength(), 0u);
    EXPECT_EQ(Probe(*port, 7), ResponseStatus::Accepted);
    EXPECT_EQ(response_, Frame({7, 3, 8, 0, 7, 0, 1, 0, 1, 0, 1}));
}

TEST_F(Rfc2217OnSimulator, ASecondClientIsTurnedAwayWhileTheFirstHoldsThePort) {
    const std::unique_ptr<SerialPort> first = CreatePort();
    first->Open(3, 9600, ParityCode::Even, StopBitsCode::One);
    const std::unique_ptr<SerialPort> second = CreatePort();
    try {
        second->Open(3, 9600, ParityCode::Even, StopBitsCode::One);
        FAIL() << "a second client was served";
    } catch (const SerialError& failure) {
        // What the server said, as a serial device server says it.
        EXPECT_EQ(failure.Failure().problem, PortProblem::ServerSaid);
        EXPECT_EQ(failure.Failure().text, "Port already in use");
        EXPECT_FALSE(failure.PortVanished());
    }
    second->Close();
    first->Close();
    // Once the first has gone, the next is served at once.
    second->Open(3, 9600, ParityCode::Even, StopBitsCode::One);
    EXPECT_EQ(Probe(*second, 1), ResponseStatus::Accepted);
}

TEST_F(Rfc2217OnSimulator, AServerThatGoesAwayIsAVanishedPort) {
    const std::unique_ptr<SerialPort> port = CreatePort();
    port->Open(3, 9600, ParityCode::Even, StopBitsCode::One);
    ASSERT_EQ(Probe(*port, 1), ResponseStatus::Accepted);
    const PortName name = ServedName();
    simulator_.Stop();
    try {
        ModbusMaster::BuildRequest(request_, 1, 3, 0, 4, 0);
        Wait(50ms);
        port->Write(request_);
        Wait(100ms);
        ModbusMaster::ReadResponse(*port, request_, response_);
        FAIL() << "the port works on without its server";
    } catch (const SerialError& failure) {
        EXPECT_EQ(failure.m_errorCode, static_cast<std::uint32_t>(EIO));
        EXPECT_EQ(failure.Failure().problem, PortProblem::ConnectionLost);
        EXPECT_TRUE(failure.PortVanished());
    }
    port->Close();
    // Opening it again: the server is not there.
    Rfc2217Port again(name);
    try {
        again.Open(0, 9600, ParityCode::Even, StopBitsCode::One);
        FAIL() << "connected to a server that is gone";
    } catch (const SerialError& failure) {
        EXPECT_EQ(failure.m_errorCode, static_cast<std::uint32_t>(ECONNREFUSED));
        EXPECT_EQ(failure.Failure().problem, PortProblem::Unreachable);
        EXPECT_TRUE(failure.PortVanished());
    }
}

// A gateway's line is fixed: 9600 baud, even parity, one stop bit by default, whatever the tool
// asks for.
class RawTcpOnSimulator : public RemotePortOnSimulator {
protected:
    RawTcpOnSimulator() : RemotePortOnSimulator({"--tcp", "0"}) {}
};

TEST_F(RawTcpOnSimulator, FramesGoThroughOnTheGatewaysFixedLine) {
    const PortName name = ServedName();
    EXPECT_EQ(name.kind, PortKind::RawTcp);
    const std::unique_ptr<SerialPort> port = CreatePort();
    for (const int parity : {ParityCode::Even, ParityCode::Odd}) {
        port->Open(3, 19200, parity, StopBitsCode::Two);
        EXPECT_EQ(Probe(*port, 1), ResponseStatus::Accepted);
        EXPECT_EQ(response_, Frame({1, 3, 8, 0, 1, 0, 1, 0, 1, 0, 1}));
        EXPECT_EQ(Probe(*port, 12), ResponseStatus::NothingReceived); // 19200 baud, no parity
    }
    ModbusMaster::BuildRequest(request_, 7, 3, 0x00FF, 1, 0);
    port->Write(request_);
    Wait(100ms);
    ModbusMaster::ReadResponse(*port, request_, response_);
    EXPECT_EQ(response_, Frame({7, 0x83, 2}));
}

// Both wait in the listen queue while the simulator is stopped: the first connected and left,
// the second is the tool's.
TEST_F(RawTcpOnSimulator, AClientThatLeftBeforeItWasTakenDoesNotKeepThePortFromTheNext) {
    const PortName name = ServedName();
    simulator_.Signal(SIGSTOP);
    const int gone = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(name.port);
    EXPECT_EQ(::connect(gone, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(gone);
    const std::unique_ptr<SerialPort> port = CreatePort();
    port->Open(3, 9600, ParityCode::Even, StopBitsCode::One);
    simulator_.Signal(SIGCONT);
    EXPECT_EQ(Probe(*port, 1), ResponseStatus::Accepted);
}

TEST_F(RawTcpOnSimulator, TheLatencyOfTheUrlIsThePortsExtraWait) {
    const std::filesystem::path entry = simulator_.PortsDir() / "COM5";
    std::ofstream(entry) << ToString(ServedName()) << "?latency=40\n";
    const std::unique_ptr<SerialPort> port = CreatePort();
    port->Open(5, 9600, ParityCode::Even, StopBitsCode::One);
    EXPECT_EQ(port->ExtraWait(), 40ms);
    EXPECT_EQ(Probe(*port, 7), ResponseStatus::Accepted);
    port->Close();
    std::filesystem::remove(entry);
}

class RawTcpOnAnotherLine : public RemotePortOnSimulator {
protected:
    RawTcpOnAnotherLine() : RemotePortOnSimulator({"--tcp", "0@19200,none,1"}) {}
};

TEST_F(RawTcpOnAnotherLine, OnlyTheDevicesOfThatLineAnswer) {
    const std::unique_ptr<SerialPort> port = CreatePort();
    port->Open(3, 9600, ParityCode::Even, StopBitsCode::One);
    EXPECT_EQ(Probe(*port, 12), ResponseStatus::Accepted);
    EXPECT_EQ(Probe(*port, 1), ResponseStatus::NothingReceived);
}

// The demo bus behind a Modbus TCP gateway on the default line (9600 baud, even parity, one stop
// bit), read by pymodbus's client as an independent peer.
class ModbusTcpOnSimulator : public RemotePortOnSimulator {
protected:
    ModbusTcpOnSimulator() : RemotePortOnSimulator({"--modbus-tcp", "0"}) {}
};

TEST_F(ModbusTcpOnSimulator, TheToolsPortReadsThroughItAndHearsWhatItSaysForASilentDevice) {
    EXPECT_EQ(ServedName().kind, PortKind::ModbusTcp);
    const std::unique_ptr<SerialPort> port = CreatePort();
    port->Open(3, 19200, ParityCode::None, StopBitsCode::One); // the gateway keeps its line
    EXPECT_EQ(Probe(*port, 7), ResponseStatus::Accepted);
    EXPECT_EQ(response_, Frame({7, 3, 8, 0, 7, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(Probe(*port, 12), ResponseStatus::Mismatch);
    EXPECT_EQ(response_, Frame({12, 0x83, 0x0B}));
    EXPECT_EQ(Probe(*port, 1), ResponseStatus::Accepted);
}

TEST_F(ModbusTcpOnSimulator, AClientOfItsOwnReadsTheDevicesAndHearsTheGatewaysExceptions) {
    const PortName name = ServedName();
    const std::string command = std::string(KORAVIN_SYSTEM_PYTHON) + " " +
                                KORAVIN_PYMODBUS_GATEWAY_CLIENT + " " + std::to_string(name.port) +
                                " 1 7 12 5 250 1";
    FILE* client = ::popen(command.c_str(), "r");
    ASSERT_NE(client, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, client))
        output += buffer;
    EXPECT_EQ(::pclose(client), 0) << output;
    // 12 answers at 19200 baud without parity only and 5 is no device: 0x0B for both; 250 can be
    // no RTU address: 0x0A. The gateway serves on after each.
    EXPECT_EQ(output, "1 1 1 1 1\n"
                      "7 7 1 1 1\n"
                      "12 exception 11\n"
                      "5 exception 11\n"
                      "250 exception 10\n"
                      "1 1 1 1 1\n");
}

} // namespace
} // namespace koravin::sim
