// The tap on the simulated bus, in virtual time: every outcome class comes out of a real engine
// with the bytes that went over the wire and the times they went, into the ring and every other
// sink; a sink detached gets nothing more.
#include "bus/traffic/traffic_ring.h"
#include "bus/traffic/traffic_tap.h"

#include "tools/sim/simulated_ports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>
#include <variant>

namespace koravin {
namespace {

using namespace std::chrono_literals;

// One step of the script the engine runs: a transaction, or idle time between transactions.
struct Ask {
    int slave;
    int first;
    int count;
    std::chrono::milliseconds wait;
    bool purge = false;
    // The port fails while the engine waits for this reply (the adapter pulled meanwhile).
    bool pullAdapterDuringWait = false;
};
struct Idle {
    std::chrono::milliseconds duration;
};
using Step = std::variant<Ask, Idle>;

class Script final : public Operation {
public:
    explicit Script(std::vector<Step> steps) : m_steps(std::move(steps)) {}
    std::promise<void> done;
    std::vector<ByteFrame> requests; // as built, in order
    std::atomic<bool> pullAdapterNow = false;

protected:
    void Run(BusContext& bus) override {
        bus.Reopen({1, 3, 9600, ParityCode::Even, StopBitsCode::One});
        for (const Step& step : m_steps) {
            if (const auto* idle = std::get_if<Idle>(&step)) {
                Wait(idle->duration);
                continue;
            }
            const Ask& ask = std::get<Ask>(step);
            ByteFrame request;
            ModbusMaster::BuildRequest(request, ask.slave, FunctionCode::ReadHoldingRegisters,
                                       ask.first, ask.count, 0);
            requests.push_back(request);
            pullAdapterNow = ask.pullAdapterDuringWait;
            try {
                bus.Transact(request, ask.purge, ask.wait);
            } catch (const SerialError&) {
                // Told to the tap all the same; the script goes on.
            }
        }
        done.set_value();
    }
    void Dropped() noexcept override {}

private:
    std::vector<Step> m_steps;
};

// Collects what a sink is given.
class Collector final : public TrafficSink {
public:
    void Take(std::uint64_t sequence, const TransactionRecord& record) override {
        const std::lock_guard lock(m_mutex);
        sequences.push_back(sequence);
        records.push_back(record);
    }
    std::vector<std::uint64_t> sequences;
    std::vector<TransactionRecord> records;

private:
    std::mutex m_mutex;
};

struct SimulatedBus {
    sim::SimulatedPorts ports;
    SimulatedBus() {
        sim::Bus& bus = ports.AddBus(3);
        const sim::LineSettings line{9600, ParityCode::Even, StopBitsCode::One};
        bus.AddDevice(1, line);
        bus.AddDevice(2, line).Options().corruptReplies = true;
        bus.AddDevice(3, line).Options().dropReplies = true;
        bus.AddDevice(4, line).Options().extraDelay = 60ms;
    }
};

TEST(TrafficTap, EveryOutcomeComesOutOfTheEngineWithItsBytesAndTimes) {
    SimulatedBus sim;
    // The adapter is pulled while the engine waits: the wait of the test's virtual clock is
    // wrapped, so that the port fails between the request and the reply.
    std::shared_ptr<Script> script;
    const WaitFunction virtualWait = SetWaitFunction({});
    SetWaitFunction([&](std::chrono::milliseconds duration) {
        virtualWait(duration);
        if (script && script->pullAdapterNow)
            sim.ports.FailOperations(3, EIO);
    });

    TrafficTap tap;
    auto ring = std::make_shared<TrafficRing>();
    auto collector = std::make_shared<Collector>();
    tap.Attach(ring);
    tap.Attach(collector);

    script = std::make_shared<Script>(std::vector<Step>{
        Ask{1, 0, 4, 50ms},              // valid
        Ask{1, 200, 1, 50ms},            // exception 02: illegal data address
        Ask{2, 0, 4, 50ms},              // CRC error: the device damages its last byte
        Ask{3, 0, 4, 50ms},              // no answer: the device's replies are lost
        Ask{1, 0, 77, 100ms},            // short: 159 bytes need 182 ms at 9600 baud
        Idle{500ms},                     // the rest of it arrives meanwhile,
        Ask{4, 0, 4, 20ms, true},        // is discarded by this one's purge, which is told
                                         // apart; the late device has not answered
        Ask{9, 0, 4, 100ms},             // ... and its late reply comes in here
        Ask{1, 0, 4, 50ms, false, true}, // the adapter is pulled while waiting
        Ask{1, 0, 4, 50ms},              // and this request is never written
    });
    auto done = script->done.get_future();
    {
        BusEngine engine(CreatePort());
        engine.SetTransactionObserver(tap.Observer());
        engine.Post(script);
        done.wait();
    }
    SetWaitFunction(virtualWait);

    const std::vector<TransactionRecord>& records = collector->records;
    ASSERT_EQ(records.size(), 10U);
    const TrafficOutcome expected[] = {
        TrafficOutcome::Valid,       TrafficOutcome::Exception,
        TrafficOutcome::CrcError,    TrafficOutcome::NoAnswer,
        TrafficOutcome::ShortFrame,  TrafficOutcome::DiscardedInput,
        TrafficOutcome::NoAnswer,    TrafficOutcome::WrongSlaveOrFunction,
        TrafficOutcome::PortFailure, TrafficOutcome::PortFailure,
    };
    const auto startOfBus = std::chrono::steady_clock::time_point{};
    // The requests in order; the discarded input has none.
    std::vector<ByteFrame> requests = script->requests;
    requests.insert(requests.begin() + 5, ByteFrame{});
    for (std::size_t k = 0; k < records.size(); ++k) {
        SCOPED_TRACE(k);
        const TransactionRecord& record = records[k];
        EXPECT_EQ(DecodeTransaction(record.request, record.reply, record.portError).outcome,
                  expected[k]);
        EXPECT_EQ(record.request, requests[k]);
        EXPECT_EQ(record.portNumber, 3);
        EXPECT_EQ(record.baudRate, 9600U);
        EXPECT_EQ(record.parity, ParityCode::Even);
        // Virtual time passes only in the fixed waits: the reply is read exactly the wait after
        // the request was written, and the wall clock went the same way as the steady one.
        if (k + 1 < records.size() && k != 5) {
            EXPECT_EQ(record.read - record.written, record.wait);
        }
        EXPECT_EQ(record.wallTime - sim::kVirtualClockStart, record.written - startOfBus);
    }
    EXPECT_EQ(records[0].reply.size(), 13U);
    EXPECT_TRUE(ModbusMaster::EndsWithCrc(records[0].reply));
    EXPECT_EQ(records[1].reply, (ByteFrame{1, 0x83, 2, 0xC0, 0xF1}));
    EXPECT_EQ(records[2].reply.size(), 13U);
    EXPECT_FALSE(ModbusMaster::EndsWithCrc(records[2].reply));
    EXPECT_TRUE(records[3].reply.empty());
    EXPECT_GT(records[4].reply.size(), 5U);
    EXPECT_LT(records[4].reply.size(), 159U);
    EXPECT_EQ(records[4].reply[2], 154); // the byte count of the whole reply
    // The rest of that reply, thrown away by the purge, is all there.
    EXPECT_EQ(records[4].reply.size() + records[5].reply.size(), 159U);
    EXPECT_FALSE(records[5].requestSent);
    EXPECT_TRUE(records[6].purged);
    EXPECT_EQ(records[7].reply.size(), 13U);
    EXPECT_EQ(records[7].reply[0], 4); // the late reply of slave 4, in slave 9's transaction
    EXPECT_EQ(records[6].written - records[4].read, 500ms);
    // Pulled while waiting: the request went out, nothing came back.
    EXPECT_EQ(records[8].portError, EIO);
    EXPECT_TRUE(records[8].requestSent);
    EXPECT_TRUE(records[8].reply.empty());
    // Pulled before: the request never left.
    EXPECT_EQ(records[9].portError, EIO);
    EXPECT_FALSE(records[9].requestSent);

    // The ring holds the same transactions under the numbers every sink got, with the gap
    // between them.
    ASSERT_EQ(ring->Held().first, 1U);
    ASSERT_EQ(ring->Held().end - ring->Held().first, records.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
        EXPECT_EQ(collector->sequences[k], k + 1);
        const auto entry = ring->Get(collector->sequences[k]);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->record.request, records[k].request);
        EXPECT_EQ(entry->record.reply, records[k].reply);
        EXPECT_EQ(entry->summary.outcome, expected[k]);
        if (k > 0) {
            EXPECT_EQ(entry->previousWritten, records[k - 1].written);
        }
    }

    // Detached, a sink hears nothing of the next transactions.
    tap.Detach(collector.get());
    tap.Record(records[0]);
    EXPECT_EQ(collector->records.size(), 10U);
    EXPECT_EQ(ring->Held().end - ring->Held().first, 11U);
}

} // namespace
} // namespace koravin
