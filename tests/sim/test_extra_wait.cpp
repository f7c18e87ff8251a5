// The extra wait of a port on the network (its URL's latency) comes on top of every fixed wait
// of the bus engine's transactions, in the virtual time of the simulated bus.

#include "bus/bus_engine.h"
#include "bus/probe_scan.h"
#include "link/line_settings.h"
#include "tools/sim/simulated_ports.h"

#include <gtest/gtest.h>

#include <future>

namespace koravin::sim {
namespace {

using namespace std::chrono_literals;

// A simulated port that says it is on the network with that latency.
class DistantPort final : public SerialPort {
public:
    DistantPort(std::unique_ptr<SerialPort> port, std::chrono::milliseconds latency)
        : m_port(std::move(port)), m_latency(latency) {}
    void Open(int number, std::uint32_t baud, int parity, int stopBits) override {
        m_port->Open(number, baud, parity, stopBits);
    }
    void Close() noexcept override { m_port->Close(); }
    bool IsOpen() const noexcept override { return m_port->IsOpen(); }
    void Write(const ByteFrame& frame) override { m_port->Write(frame); }
    void PurgeInput() override { m_port->PurgeInput(); }
    std::uint32_t GetInputQueueLength() override { return m_port->GetInputQueueLength(); }
    std::uint8_t ReadByte() override { return m_port->ReadByte(); }
    std::chrono::milliseconds ExtraWait() const noexcept override { return m_latency; }

private:
    std::unique_ptr<SerialPort> m_port;
    std::chrono::milliseconds m_latency;
};

// With a latency, each probe waits the scan's 50 ms and the latency; without, the 50 ms alone.
TEST(ExtraWait, ComesOnTopOfEveryFixedWait) {
    for (const auto latency : {0ms, 40ms}) {
        SCOPED_TRACE(latency.count());
        SimulatedPorts ports;
        ports.AddBus(3).AddDevice(2, {9600, ParityCode::Even, StopBitsCode::One});
        BusEngine engine(std::make_unique<DistantPort>(CreatePort(), latency));
        std::vector<TransactionRecord> records;
        engine.SetTransactionObserver(
            [&](const TransactionRecord& record) { records.push_back(record); });
        std::promise<int> found;
        const auto start = ports.Elapsed();
        engine.Post(std::make_shared<ProbeScan>(
            ScanParameters{3, 9600, ParityCode::Even, StopBitsCode::One, 1, 3},
            ProbeScan::Callbacks{{}, {}, {}, [&](const ProbeScan::Result& result) {
                                     found.set_value(result.found);
                                 }}));
        EXPECT_EQ(found.get_future().get(), 1);
        ASSERT_EQ(records.size(), 3u);
        for (const TransactionRecord& record : records)
            EXPECT_EQ(record.read - record.written, 50ms + latency);
        EXPECT_GE(ports.Elapsed() - start, 3 * (50ms + latency));
    }
}

} // namespace
} // namespace koravin::sim
