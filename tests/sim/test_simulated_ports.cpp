// Simulated ports and the virtual clock, as the tool's code sees them through the link.

#include "frames.h"
#include "link/register_map.h"
#include "link/wait.h"
#include "tools/sim/simulated_ports.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace koravin::sim {
namespace {

using test::Frame;
using namespace std::chrono_literals;

const LineSettings k9600Even1{9600, ParityCode::Even, StopBitsCode::One};

std::uint32_t ErrorOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const SerialError& e) {
        return e.m_errorCode;
    }
    return 0;
}

// One transaction as the tool makes it: write, wait, read what has come.
ResponseStatus Transact(SerialPort& port, const ByteFrame& request, std::chrono::milliseconds wait,
                        ByteFrame& response) {
    port.Write(request);
    Wait(wait);
    return ModbusMaster::ReadResponse(port, request, response);
}

TEST(SimulatedPortsTest, PortsFailAsRealOnesDo) {
    SimulatedPorts ports;
    ports.AddBus(3);
    auto port = CreatePort();
    auto other = CreatePort();
    EXPECT_EQ(ErrorOf([&] { port->Open(4, 9600, ParityCode::Even, StopBitsCode::One); }), ENOENT);
    EXPECT_FALSE(port->IsOpen());
    EXPECT_EQ(ErrorOf([&] { port->Write(Frame({1, 3, 0, 0, 0, 1})); }), EBADF);
    EXPECT_EQ(ErrorOf([&] { port->PurgeInput(); }), EBADF);
    EXPECT_EQ(ErrorOf([&] { port->GetInputQueueLength(); }), EBADF);
    EXPECT_EQ(ErrorOf([&] { port->ReadByte(); }), EBADF);

    ASSERT_EQ(ErrorOf([&] { port->Open(3, 9600, ParityCode::Even, StopBitsCode::One); }), 0u);
    EXPECT_TRUE(port->IsOpen());
    EXPECT_TRUE(ListOpenablePorts().empty());
    EXPECT_EQ(ErrorOf([&] { other->Open(3, 9600, ParityCode::Even, StopBitsCode::One); }), EBUSY);
    EXPECT_EQ(ErrorOf([&] { port->ReadByte(); }), EIO); // nothing came
    port->Close();
    EXPECT_FALSE(port->IsOpen());
    ASSERT_EQ(ListOpenablePorts().size(), 1u);
    EXPECT_EQ(ListOpenablePorts()[0].number, 3);
    EXPECT_EQ(ListOpenablePorts()[0].device, "sim:COM3");

    // A rate termios lacks is refused when the settings are written: the port is open then.
    EXPECT_EQ(ErrorOf([&] { other->Open(3, 10000, ParityCode::Even, StopBitsCode::One); }), EINVAL);
    EXPECT_TRUE(other->IsOpen());
    other->Close();

    ports.FailOpen(3, EACCES);
    EXPECT_EQ(ErrorOf([&] { port->Open(3, 9600, ParityCode::Even, StopBitsCode::One); }), EACCES);
    EXPECT_FALSE(port->IsOpen());
    ports.FailOpen(3, 0);
    port->Open(3, 9600, ParityCode::Even, StopBitsCode::One);
    port->Open(3, 19200, ParityCode::Even, StopBitsCode::One); // reopening lets go first
    EXPECT_TRUE(port->IsOpen());
    port->Close();
    ports.FailOpen(3, EACCES);
    EXPECT_EQ(ListOpenablePorts().size(), 1u);
    ports.FailOpen(3, 0);
    port->Open(3, 9600, ParityCode::Even, StopBitsCode::One);
    ports.FailOperations(3, EIO);
    EXPECT_EQ(ErrorOf([&] { port->Write(Frame({1, 3, 0, 0, 0, 1})); }), EIO);
    EXPECT_EQ(ErrorOf([&] { port->PurgeInput(); }), EIO);
    EXPECT_EQ(ErrorOf([&] { port->GetInputQueueLength(); }), EIO);
    EXPECT_EQ(ErrorOf([&] { port->ReadByte(); }), EIO);
    ports.FailOperations(3, 0);
    EXPECT_EQ(port->GetInputQueueLength(), 0u);
}

// Which settings reach the line is seen by who answers: a device hears only its own settings.
TEST(SimulatedPortsTest, TheLineGetsWhatARealPortPutsOnIt) {
    SimulatedPorts ports;
    Bus& bus = ports.AddBus(3);
    bus.AddDevice(1, {9600, ParityCode::Odd, StopBitsCode::Two});
    bus.AddDevice(2, {9600, ParityCode::Even, StopBitsCode::One});
    bus.AddDevice(3, {9600, ParityCode::Even, StopBitsCode::Two});
    bus.AddDevice(4, {9600, ParityCode::None, StopBitsCode::One});
    ports.AddBus(5).AddDevice(4, {9600, ParityCode::None, StopBitsCode::One});
    const auto answering = [](SerialPort& port) {
        std::vector<int> found;
        ByteFrame request;
        ByteFrame response;
        for (int address = 1; address <= 4; ++address) {
            ModbusMaster::BuildRequest(request, address, 3, 0, 4, 0);
            if (Transact(port, request, 50ms, response) == ResponseStatus::Accepted)
                found.push_back(address);
        }
        return found;
    };
    struct Case {
        const char* what;
        int com;
        std::uint32_t baudRate;
        int parity, stopBits;
        std::uint32_t error;
        std::vector<int> answering;
    };
    // In this order: each open finds the line as the one before left it.
    const Case cases[] = {
        {"odd, two", 3, 9600, ParityCode::Odd, StopBitsCode::Two, 0, {1}},
        {"unknown parity keeps odd; one and a half is two",
         3,
         9600,
         9,
         StopBitsCode::OneAndHalf,
         0,
         {1}},
        {"unknown stop code keeps two", 3, 9600, ParityCode::Even, 7, 0, {3}},
        {"a rate termios lacks changes nothing",
         3,
         10000,
         ParityCode::None,
         StopBitsCode::One,
         EINVAL,
         {3}},
        {"one stop bit", 3, 9600, -1, StopBitsCode::One, 0, {2}},
        {"unknown codes on a fresh line: no parity, one stop bit", 5, 9600, 99, 99, 0, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto port = CreatePort(); // a new port: the settings belong to the line
        EXPECT_EQ(ErrorOf([&] { port->Open(c.com, c.baudRate, c.parity, c.stopBits); }), c.error);
        EXPECT_EQ(answering(*port), c.answering);
    }
}

TEST(SimulatedPortsTest, InstallsTheVirtualClockAndPutsBackWhatWasThere) {
    {
        SimulatedPorts ports;
        EXPECT_EQ(Now(), kVirtualClockStart);
        // Deadlines go by virtual time alone, however slowly a busy machine runs the test.
        const WaitClock deadlines;
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(deadlines.Elapsed(), 0ms);
        Wait(250ms);
        Wait(1h);
        EXPECT_EQ(ports.Elapsed(), 1h + 250ms);
        EXPECT_EQ(Now(), kVirtualClockStart + 1h + 250ms);
        EXPECT_EQ(deadlines.Elapsed(), 1h + 250ms);
        ports.Advance(5us);
        EXPECT_EQ(ports.Elapsed(), 1h + 250ms + 5us);
        {
            SimulatedPorts inner;
            EXPECT_EQ(inner.Elapsed(), 0us);
        }
        EXPECT_EQ(Now(), kVirtualClockStart + 1h + 250ms + 5us);
        ports.AddBus(3);
        EXPECT_EQ(ListOpenablePorts().size(), 1u);
    }
    EXPECT_EQ(SetPortProvider(nullptr), nullptr); // the system's provider again
    const auto before = std::chrono::system_clock::now();
    EXPECT_GE(Now(), before);
    const WaitClock real;
    std::this_thread::sleep_for(20ms);
    EXPECT_GE(real.Elapsed(), 20ms);
}

// The reply to a probe (8 bytes out, 13 back) is complete no earlier than both frames take on the
// wire at the port's rate plus the reaction time, and its bytes arrive one by one.
TEST(SimulatedPortsTest, ReplyTimingFollowsTheBaudRate) {
    for (std::uint32_t baud : kBaudRates) {
        SCOPED_TRACE(baud);
        SimulatedPorts ports;
        const LineSettings line{baud, ParityCode::None, StopBitsCode::One};
        DeviceOptions options;
        options.reactionTime = 2ms;
        ports.AddBus(1).AddDevice(5, line, 1, options);
        auto port = CreatePort();
        port->Open(1, baud, ParityCode::None, StopBitsCode::One);
        port->Write(Frame({5, 3, 0, 0, 0, 4}));

        const auto character = std::chrono::nanoseconds(11'000'000'000 / baud);
        const auto earliest = character * (8 + 13) + options.reactionTime;
        const auto silence = baud > 19200 ? std::chrono::nanoseconds(1750us) : character * 7 / 2;
        ports.Advance(earliest - 1us);
        EXPECT_LT(port->GetInputQueueLength(), 13u);
        ports.Advance(silence + 1us + 30ns); // rounding of the character time
        EXPECT_EQ(port->GetInputQueueLength(), 13u);

        port->Write(Frame({5, 3, 0, 0, 0, 4}));
        ports.Advance(character * 8 + silence + options.reactionTime + character * 13 / 2);
        const auto halfway = port->GetInputQueueLength();
        EXPECT_GT(halfway, 13u + 3u);
        EXPECT_LT(halfway, 13u + 10u);
    }
}

TEST(SimulatedPortsTest, ScanOf248AddressesFindsWhoMatchesTheLine) {
    SimulatedPorts ports;
    Bus& bus = ports.AddBus(3);
    bus.AddDevice(1, k9600Even1);
    bus.AddDevice(7, k9600Even1);
    bus.AddDevice(12, {19200, ParityCode::None, StopBitsCode::One});
    bus.AddDevice(33, {9600, ParityCode::Odd, StopBitsCode::Two});
    bus.AddDevice(248, k9600Even1);
    auto port = CreatePort();
    port->Open(3, 9600, ParityCode::Even, StopBitsCode::One);
    std::vector<int> found;
    ByteFrame request;
    ByteFrame response;
    for (int address = 1; address <= 248; ++address) {
        ModbusMaster::BuildRequest(request, address, 3, 0, 4, 0);
        if (Transact(*port, request, 50ms, response) == ResponseStatus::Accepted)
            found.push_back(address);
    }
    EXPECT_EQ(found, (std::vector<int>{1, 7, 248}));
    EXPECT_EQ(ports.Elapsed(), 248 * 50ms);
    EXPECT_EQ(bus.RequestLog().size(), 248u);
}

// The extended scan waits on its worker thread while the GUI thread may use the bus too: the
// virtual clock and the ports are shared by threads that scan at once, and no wait is lost.
TEST(SimulatedPortsTest, ThreadsScanAtOnceAndEveryWaitCounts) {
    SimulatedPorts ports;
    constexpr int kThreads = 4;
    constexpr int kAddresses = 248;
    for (int com = 1; com <= kThreads; ++com)
        ports.AddBus(com).AddDevice(com * 10, k9600Even1);
    std::vector<std::vector<int>> found(kThreads);
    std::vector<std::thread> threads;
    for (int com = 1; com <= kThreads; ++com) {
        threads.emplace_back([com, &found] {
            auto port = CreatePort();
            port->Open(com, 9600, ParityCode::Even, StopBitsCode::One);
            ByteFrame request;
            ByteFrame response;
            for (int address = 1; address <= kAddresses; ++address) {
                ModbusMaster::BuildRequest(request, address, 3, 0, 4, 0);
                port->Write(request);
                Wait(50ms);
                // The other threads' waits let time pass as well: a reply may have come early,
                // never late.
                if (ModbusMaster::ReadResponse(*port, request, response) ==
                    ResponseStatus::Accepted)
                    found[static_cast<std::size_t>(com - 1)].push_back(address);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int com = 1; com <= kThreads; ++com)
        EXPECT_EQ(found[static_cast<std::size_t>(com - 1)], std::vector<int>{com * 10});
    EXPECT_EQ(ports.Elapsed(), kThreads * kAddresses * 50ms);
}

TEST(SimulatedPortsTest, SettingsWriteIsAnsweredWithTheOldSettingsThenTheNewHold) {
    SimulatedPorts ports;
    Device& device = ports.AddBus(2).AddDevice(1, k9600Even1);
    auto port = CreatePort();
    port->Open(2, 9600, ParityCode::Even, StopBitsCode::One);
    ByteFrame request;
    ByteFrame response;
    // Address 20, 57600 baud, odd parity, two stop bits, factor 3.
    ModbusMaster::BuildRequest(request, 1, 16, 0, 5, 0, {0, 20, 0, 3, 0, 2, 0, 2, 0, 3});
    EXPECT_EQ(Transact(*port, request, 250ms, response), ResponseStatus::Accepted);
    EXPECT_EQ(response, Frame({1, 16, 0, 0, 0, 5}));

    ModbusMaster::BuildRequest(request, 20, 3, 0, 5, 0);
    EXPECT_EQ(Transact(*port, request, 250ms, response), ResponseStatus::NothingReceived);
    port->Close();
    port->Open(2, 57600, ParityCode::Odd, StopBitsCode::Two);
    EXPECT_EQ(Transact(*port, request, 100ms, response), ResponseStatus::Accepted);
    EXPECT_EQ(response, Frame({20, 3, 10, 0, 20, 0, 3, 0, 2, 0, 2, 0, 3}));
    EXPECT_EQ(device.Line(), (LineSettings{57600, ParityCode::Odd, StopBitsCode::Two}));
}

TEST(SimulatedPortsTest, TwoDevicesAnsweringAtOnceCollide) {
    SimulatedPorts ports;
    Bus& bus = ports.AddBus(1);
    bus.AddDevice(4, k9600Even1);
    bus.AddDevice(4, k9600Even1);
    auto port = CreatePort();
    port->Open(1, 9600, ParityCode::Even, StopBitsCode::One);
    ByteFrame request;
    ByteFrame response;
    ModbusMaster::BuildRequest(request, 4, 3, 0, 4, 0);
    EXPECT_NE(Transact(*port, request, 50ms, response), ResponseStatus::Accepted);
    EXPECT_EQ(response.size(), 13u);
    EXPECT_NE(response, Frame({4, 3, 8, 0, 4, 0, 1, 0, 1, 0, 1}));

    // Slightly apart, the replies still overlap and garble each other.
    bus.Devices()[1]->Options().reactionTime = 4ms;
    EXPECT_NE(Transact(*port, request, 50ms, response), ResponseStatus::Accepted);
}

TEST(SimulatedPortsTest, LateReplySpoilsTheNextTransactionAndPurgeKeepsWhatIsOnTheWire) {
    SimulatedPorts ports;
    Bus& bus = ports.AddBus(1);
    DeviceOptions late;
    late.extraDelay = 40ms;
    bus.AddDevice(1, k9600Even1, 1, late);
    bus.AddDevice(2, k9600Even1);
    auto port = CreatePort();
    port->Open(1, 9600, ParityCode::Even, StopBitsCode::One);
    ByteFrame request;
    ByteFrame response;
    ModbusMaster::BuildRequest(request, 1, 3, 0, 4, 0);
    EXPECT_EQ(Transact(*port, request, 50ms, response), ResponseStatus::NothingReceived);
    Wait(100ms); // the late reply comes while the tool does something else
    ModbusMaster::BuildRequest(request, 2, 3, 0, 4, 0);
    EXPECT_EQ(Transact(*port, request, 50ms, response), ResponseStatus::Mismatch);
    EXPECT_EQ(response.size(), 26u);
    EXPECT_EQ(response[0], 1);

    // A purge while the late reply is halfway through drops only what has come.
    ModbusMaster::BuildRequest(request, 1, 3, 0, 4, 0);
    port->Write(request);
    Wait(60ms);
    const auto arrived = port->GetInputQueueLength();
    ASSERT_GT(arrived, 0u);
    ASSERT_LT(arrived, 13u);
    port->PurgeInput();
    EXPECT_EQ(port->GetInputQueueLength(), 0u);
    Wait(20ms);
    EXPECT_EQ(port->GetInputQueueLength(), 13u - arrived);
}

} // namespace
} // namespace koravin::sim
