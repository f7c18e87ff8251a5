// Ports on the network through a proxy that delays each direction, with jitter, against the
// simulator's demo bus over RFC 2217: the port measures the round trip and every fixed wait gets
// it, so the scan finds every device and readings come whole at any delay.

#include "delaying_proxy.h"
#include "simulator_test.h"

#include "bus/bus_engine.h"
#include "bus/extended_scan.h"
#include "bus/probe_scan.h"
#include "bus/read_timing.h"
#include "link/line_settings.h"
#include "link/modbus_master.h"
#include "link/port_map.h"
#include "link/rfc2217_port.h"

#include <gtest/gtest.h>

#include <future>

namespace koravin::sim {
namespace {

using namespace std::chrono_literals;
using ::koravin::test::DelayingProxy;

class DelayedRfc2217 : public test::SimulatorTest {
protected:
    DelayedRfc2217() : SimulatorTest({}, {"--rfc2217", "0"}) {}

    // The URL of the simulator's server, reached through the proxy.
    static PortName Through(const DelayingProxy& proxy) {
        PortName name = std::get<PortName>(*TargetOfCom(3));
        name.port = proxy.Port();
        return name;
    }
    static std::uint16_t ServedPort() { return std::get<PortName>(*TargetOfCom(3)).port; }
};

// The addresses the scans find, each demo device at its own settings.
std::vector<int> Scan(BusEngine& engine, ScanParameters scan) {
    std::vector<int> found;
    std::promise<void> done;
    engine.Post(std::make_shared<ProbeScan>(
        scan, ProbeScan::Callbacks{
                  {},
                  [&](const DeviceEntry& device) { found.push_back(device.slaveAddress); },
                  {},
                  [&](const ProbeScan::Result&) { done.set_value(); }}));
    done.get_future().wait();
    return found;
}

TEST_F(DelayedRfc2217, TheScanFindsEveryDemoDeviceAtEveryDelay) {
    for (const auto oneWay : {0ms, 10ms, 50ms, 200ms}) {
        SCOPED_TRACE(testing::Message() << oneWay.count() << " ms one way");
        DelayingProxy proxy(ServedPort(), oneWay, oneWay / 10);
        BusEngine engine(std::make_unique<Rfc2217Port>(Through(proxy)));
        EXPECT_EQ(Scan(engine, {0, 9600, ParityCode::Even, StopBitsCode::One, 1, 8}),
                  std::vector<int>({1, 7}));
        EXPECT_EQ(Scan(engine, {0, 19200, ParityCode::None, StopBitsCode::One, 11, 13}),
                  std::vector<int>({12}));
        EXPECT_EQ(Scan(engine, {0, 9600, ParityCode::Odd, StopBitsCode::Two, 32, 33}),
                  std::vector<int>({33}));
    }
}

// 73 registers take 170 ms on the line at 9600 baud: with 50 ms each way the reading's 250 ms
// alone would end before the reply has come whole.
TEST_F(DelayedRfc2217, AReadingOfEveryRegisterComesWhole) {
    DelayingProxy proxy(ServedPort(), 50ms, 5ms);
    Rfc2217Port port(Through(proxy));
    port.Open(0, 9600, ParityCode::Even, StopBitsCode::One);
    const auto wait = TimingForBaudRate(9600, {}).responseDelay;
    for (int sample = 0; sample < 3; ++sample) {
        ModbusMaster::BuildRequest(request_, 1, 3, 0, 73, 0);
        port.PurgeInput();
        const auto written = SteadyNow();
        port.Write(request_);
        port.WaitWatching(written, wait + port.ExtraWait(), [] { return false; });
        EXPECT_EQ(ModbusMaster::ReadResponse(port, request_, response_), ResponseStatus::Accepted)
            << "sample " << sample << ": " << response_.size() << " bytes";
        EXPECT_EQ(response_.size(), 5u + 2 * 73);
    }
    ASSERT_TRUE(port.MeasuredRoundTrip());
    EXPECT_GE(*port.MeasuredRoundTrip(), 90ms);
    EXPECT_LE(*port.MeasuredRoundTrip(), 130ms);
}

// The extended scan sets each pass's line on one connection: a server that serves one client
// cannot be taken by another between passes.
TEST_F(DelayedRfc2217, TheExtendedScanKeepsOneConnection) {
    DelayingProxy proxy(ServedPort(), 0ms);
    ScanMatrix matrix;
    matrix.portNumber = 0;
    matrix.rows[1] = {static_cast<std::uint8_t>(RowMask::BaudRate | RowMask::Even | RowMask::Odd |
                                                RowMask::OneStop | RowMask::TwoStop),
                      1, 7};
    matrix.rows[2] = {
        static_cast<std::uint8_t>(RowMask::BaudRate | RowMask::NoParity | RowMask::OneStop), 12,
        12};
    std::vector<DeviceEntry> found;
    std::promise<void> done;
    BusEngine engine(std::make_unique<Rfc2217Port>(Through(proxy)));
    engine.Post(std::make_shared<ExtendedScan>(
        matrix, std::vector<DeviceEntry>{},
        ExtendedScan::Callbacks{[&](const DeviceEntry& device) { found.push_back(device); },
                                {},
                                [](const SerialError& failure, auto answer) {
                                    ADD_FAILURE() << failure.GetErrorText();
                                    answer->Give(true);
                                },
                                [&](int) { done.set_value(); }}));
    done.get_future().wait();
    EXPECT_EQ(proxy.Connections(), 1);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].slaveAddress, 1);
    EXPECT_EQ(found[1].slaveAddress, 7);
    EXPECT_EQ(found[2].slaveAddress, 12);
}

// A stop ends a wait of 20 s within 100 ms.
TEST_F(DelayedRfc2217, ALongWaitEndsAtAStop) {
    PortName name = std::get<PortName>(*TargetOfCom(3));
    name.latency = 20000ms;
    BusEngine engine(std::make_unique<Rfc2217Port>(name));
    std::promise<void> opened;
    std::promise<void> done;
    auto scan = std::make_shared<ProbeScan>(
        ScanParameters{0, 9600, ParityCode::Even, StopBitsCode::One, 1, 2},
        ProbeScan::Callbacks{[&] { opened.set_value(); },
                             {},
                             {},
                             [&](const ProbeScan::Result&) { done.set_value(); }});
    engine.Post(scan);
    opened.get_future().wait();
    std::this_thread::sleep_for(100ms);
    const auto stopped = std::chrono::steady_clock::now();
    scan->RequestStop();
    done.get_future().wait();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 100ms);
}

} // namespace
} // namespace koravin::sim
