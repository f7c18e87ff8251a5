// The bus engine: operations in the order posted, on a thread of their own; scheduled work after
// what is queued; an owner's work withdrawn; the end of the engine with work queued.
#include "bus/bus_engine.h"

#include "tools/sim/simulated_ports.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace koravin {
namespace {

using namespace std::chrono_literals;

// Records what ran, in order; can hold the engine until released.
class Journal {
public:
    // Steps call Add from the engine's thread while the test thread calls Entries, so both take
    // the mutex.
    void Add(const std::string& entry) {
        const std::lock_guard lock(m_mutex);
        m_entries.push_back(entry);
    }
    // Returns a copy made under the lock, so the caller can compare it while the engine keeps
    // adding.
    std::vector<std::string> Entries() {
        const std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// Records its name on Run or on Dropped and sets finished in both cases, so waiting on finished
// covers either outcome. Each promise can be set only once, so a Step must be run or dropped at
// most once.
class Step final : public Operation {
public:
    Step(Journal& journal, std::string name, std::shared_future<void> gate = {})
        : m_journal(journal), m_name(std::move(name)), m_gate(std::move(gate)) {}
    std::thread::id ranOn;
    std::promise<void> started;
    std::promise<void> finished;

protected:
    // started is set before the gate wait, so the test knows the engine is busy inside this step.
    // The stop check comes after the gate opens, so a stop requested while the step is held yields
    // "name stopped".
    void Run(BusContext& bus) override {
        ranOn = std::this_thread::get_id();
        started.set_value();
        // A default-constructed shared_future is not valid, so a Step made without a gate runs
        // straight through.
        if (m_gate.valid())
            m_gate.wait();
        m_journal.Add(m_name + (bus.StopRequested() ? " stopped" : ""));
        finished.set_value();
    }
    void Dropped() noexcept override {
        m_journal.Add(m_name + " dropped");
        finished.set_value();
    }

private:
    Journal& m_journal;
    std::string m_name;
    std::shared_future<void> m_gate;
};

// Setting release once opens every step that waits on gate. release is declared before gate, so
// gate is built from an already constructed promise.
struct EngineBench {
    sim::SimulatedPorts ports;
    Journal journal;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();

    // Bus 3 is the bus the tests open with Reopen({1, 3, 9600, 0, 0}) and Open(3, ...).
    EngineBench() { ports.AddBus(3); }
};

// Posted last: its end says that everything before it has run.
void Drain(BusEngine& engine) {
    // The marker step writes to its own journal, so it never shows up in the test's entries.
    Journal ignored;
    auto last = std::make_shared<Step>(ignored, "last");
    auto done = last->finished.get_future();
    engine.Post(last);
    // Work posted with Post runs in order, so this wait returns after everything posted earlier
    // has ended. Work posted with PostAt is not covered.
    done.wait();
}

TEST(BusEngine, RunsOperationsInTheOrderPostedOnItsOwnThread) {
    EngineBench bench;
    BusEngine engine(CreatePort());
    std::vector<std::shared_ptr<Step>> steps;
    for (const char* name : {"a", "b", "c"}) {
        steps.push_back(std::make_shared<Step>(bench.journal, name));
        engine.Post(steps.back());
    }
    Drain(engine);
    EXPECT_EQ(bench.journal.Entries(), (std::vector<std::string>{"a", "b", "c"}));
    // A different thread id from the test's, and the same id for the first and last step, shows
    // there is one engine thread.
    EXPECT_NE(steps[0]->ranOn, std::this_thread::get_id());
    EXPECT_EQ(steps[0]->ranOn, steps[2]->ranOn);
}

TEST(BusEngine, ScheduledWorkRunsWhenDueAndAfterWhatIsQueued) {
    EngineBench bench;
    BusEngine engine(CreatePort());
    // Held in the first step, the engine finds both a due tick and a queued step afterwards.
    auto holder = std::make_shared<Step>(bench.journal, "holder", bench.gate);
    auto holding = holder->started.get_future();
    engine.Post(holder);
    holding.wait();
    auto tick = std::make_shared<Step>(bench.journal, "tick");
    auto laterTick = std::make_shared<Step>(bench.journal, "later tick");
    // After Advance(200ms), only the step due at +100ms is due. The step at +300ms is not.
    engine.PostAt(SteadyNow() + 100ms, tick);
    engine.PostAt(SteadyNow() + 300ms, laterTick);
    engine.Post(std::make_shared<Step>(bench.journal, "queued"));
    // The engine is still held, so when released it finds the queued step and the due tick
    // together. The expected order puts queued work first.
    bench.ports.Advance(200ms);
    bench.release.set_value();
    tick->finished.get_future().wait();
    EXPECT_EQ(bench.journal.Entries(), (std::vector<std::string>{"holder", "queued", "tick"}));

    // Not due yet: the engine idles until virtual time reaches it.
    auto laterTickRan = laterTick->finished.get_future();
    // 20ms of real waiting, with virtual time at 200ms against a due time of 300ms, shows the
    // engine idles instead of running early.
    EXPECT_EQ(laterTickRan.wait_for(20ms), std::future_status::timeout);
    bench.ports.Advance(100ms);
    laterTickRan.wait();
    EXPECT_EQ(bench.journal.Entries().back(), "later tick");
}

TEST(BusEngine, WithdrawDropsAnOwnersQueuedWorkAndStopsItsRunningOne) {
    EngineBench bench;
    BusEngine engine(CreatePort());
    int window = 0;
    int other = 0;
    auto running = std::make_shared<Step>(bench.journal, "running", bench.gate);
    running->SetOwner(&window);
    auto started = running->started.get_future();
    engine.Post(running);
    started.wait();
    // Two steps queue behind the held one. Only "mine" belongs to window.
    for (const auto& [name, owner] : {std::pair{"mine", &window}, std::pair{"theirs", &other}}) {
        auto step = std::make_shared<Step>(bench.journal, name);
        step->SetOwner(owner);
        engine.Post(step);
    }
    auto tick = std::make_shared<Step>(bench.journal, "my tick");
    tick->SetOwner(&window);
    // An hour away, so it can leave the schedule only by being dropped.
    engine.PostAt(SteadyNow() + 1h, tick);

    engine.Withdraw(&window);
    bench.release.set_value();
    Drain(engine);
    // Both drops come before "running stopped", and release is set only after Withdraw, so the
    // drops happen while the running step is still held. "theirs" still runs.
    EXPECT_EQ(bench.journal.Entries(), (std::vector<std::string>{"mine dropped", "my tick dropped",
                                                                 "running stopped", "theirs"}));
}

TEST(BusEngine, AnOperationStoppedBeforeItsTurnEndsWithoutRunning) {
    EngineBench bench;
    BusEngine engine(CreatePort());
    auto tick = std::make_shared<Step>(bench.journal, "tick");
    engine.PostAt(SteadyNow() + 100ms, tick);
    // The stop is requested before the due time. The expected entry is "tick dropped", so Run is
    // never called.
    tick->RequestStop();
    bench.ports.Advance(100ms);
    tick->finished.get_future().wait();
    EXPECT_EQ(bench.journal.Entries(), std::vector<std::string>{"tick dropped"});
}

TEST(BusEngine, EndingStopsTheRunningOperationDropsTheQueueAndReleasesThePort) {
    EngineBench bench;
    auto engine = std::make_unique<BusEngine>(CreatePort());
    // The port is open when the engine ends: another user can open it afterwards.
    std::promise<void> opened;
    class OpenIt final : public Operation {
    public:
        explicit OpenIt(std::promise<void>& done) : m_done(done) {}
        void Run(BusContext& bus) override {
            bus.Reopen({1, 3, 9600, 0, 0});
            m_done.set_value();
        }
        void Dropped() noexcept override {}
        std::promise<void>& m_done;
    };
    engine->Post(std::make_shared<OpenIt>(opened));
    opened.get_future().wait();
    auto running = std::make_shared<Step>(bench.journal, "running", bench.gate);
    auto started = running->started.get_future();
    engine->Post(running);
    engine->Post(std::make_shared<Step>(bench.journal, "queued"));
    engine->PostAt(SteadyNow() + 1s, std::make_shared<Step>(bench.journal, "scheduled"));
    started.wait();

    // engine.reset blocks until the held step ends. This thread opens the gate after 20ms, so the
    // destructor has already requested the stop when the step resumes.
    std::thread release([&] {
        std::this_thread::sleep_for(20ms);
        bench.release.set_value();
    });
    engine.reset();
    release.join();
    EXPECT_EQ(bench.journal.Entries(),
              (std::vector<std::string>{"running stopped", "queued dropped", "scheduled dropped"}));
    // A new port opening bus 3 without throwing shows the ended engine let go of it.
    const auto again = CreatePort();
    EXPECT_NO_THROW(again->Open(3, 9600, 0, 0));
}

TEST(BusEngine, TellsEveryTransactionToItsObserver) {
    EngineBench bench;
    // Only slave 1 exists on bus 3, so slave 2 gets no reply.
    bench.ports.BusOf(3)->AddDevice(1, {9600, 0, 0});
    BusEngine engine(CreatePort());
    std::vector<TransactionRecord> records;
    engine.SetTransactionObserver(
        [&](const TransactionRecord& record) { records.push_back(record); });
    std::promise<void> done;
    class Probe final : public Operation {
    public:
        explicit Probe(std::promise<void>& finished) : m_finished(finished) {}
        void Run(BusContext& bus) override {
            bus.Reopen({1, 3, 9600, 0, 0});
            for (const int slave : {1, 2}) {
                ByteFrame request;
                ModbusMaster::BuildRequest(request, slave, FunctionCode::ReadHoldingRegisters, 0, 4,
                                           0);
                // The second argument is true only for slave 2, and only the second record is
                // expected to be purged.
                bus.Transact(request, slave == 2, 50ms);
            }
            m_finished.set_value();
        }
        void Dropped() noexcept override {}
        std::promise<void>& m_finished;
    };
    engine.Post(std::make_shared<Probe>(done));
    done.get_future().wait();

    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0].status, ResponseStatus::Accepted);
    EXPECT_EQ(records[0].request[0], 1);
    // For 4 registers the reply holds address 1, function 1, byte count 1, data 8 and CRC 2, which
    // makes 13 bytes.
    EXPECT_EQ(records[0].reply.size(), 13U);
    EXPECT_EQ(records[0].read - records[0].written, 50ms);
    EXPECT_EQ(records[0].wait, 50ms);
    EXPECT_EQ(records[0].baudRate, 9600U);
    EXPECT_FALSE(records[0].purged);
    EXPECT_EQ(records[1].status, ResponseStatus::NothingReceived);
    EXPECT_TRUE(records[1].reply.empty());
    EXPECT_TRUE(records[1].purged);
}

} // namespace
} // namespace koravin
