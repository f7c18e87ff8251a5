// The operations on the engine against the in-process simulated bus, in virtual time: the cyclic
// reading's timer, the extended scan's failures that wait for the technician, and the end that
// every operation tells however it ends.
#include "bus/bus_engine.h"
#include "bus/device_commands.h"
#include "bus/extended_scan.h"
#include "bus/opening.h"
#include "bus/probe_scan.h"
#include "bus/reading.h"
#include "bus/update_tool_run.h"

#include "link/line_settings.h"
#include "tools/sim/simulated_ports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>

namespace koravin {
namespace {

using namespace std::chrono_literals;
constexpr int kCom = 3;

// What the callbacks of an operation delivered, waited for from the test's thread.
template <typename T> class Inbox {
public:
    // Notified under the lock: a test that has what it waited for may end and destroy the inbox
    // the moment the engine's thread lets go of the mutex.
    void Put(T item) {
        const std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(item));
        m_arrived.notify_all();
    }
    // Waits (in real time) until there are n items; the engine works in virtual time meanwhile.
    std::vector<T> WaitFor(std::size_t n) {
        std::unique_lock lock(m_mutex);
        EXPECT_TRUE(m_arrived.wait_for(lock, 10s, [&] { return m_items.size() >= n; }));
        return m_items;
    }
    std::vector<T> Items() {
        const std::lock_guard lock(m_mutex);
        return m_items;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<T> m_items;
};

struct BusBench {
    sim::SimulatedPorts ports;
    sim::Bus& bus = ports.AddBus(kCom);

    std::chrono::milliseconds Since(std::chrono::system_clock::time_point time) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(time -
                                                                     sim::kVirtualClockStart);
    }
};

TEST(CyclicReading, ReadsOncePerPeriodFromOnePeriodAfterItsStart) {
    BusBench bench;
    bench.bus.AddDevice(1, {115200, ParityCode::Even, StopBitsCode::One});
    BusEngine engine(CreatePort());
    Inbox<RegisterReading> readings;
    Inbox<bool> ended;
    const ReadingRequest request{
        {1, kCom, 115200, ParityCode::Even, StopBitsCode::One}, 4, 73, 50ms};
    const auto firstTick = SteadyNow() + 100ms;
    engine.PostAt(firstTick,
                  std::make_shared<CyclicReading>(
                      request, 100ms, firstTick,
                      CyclicReading::Callbacks{[&](const RegisterReading& r) { readings.Put(r); },
                                               {},
                                               [&] { ended.Put(true); }},
                      4));
    // Nothing before the first tick; each reading ends 50 ms after its tick.
    bench.ports.Advance(99ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(readings.Items().empty());
    bench.ports.Advance(1ms);
    for (std::size_t n = 1; n <= 4; ++n) {
        readings.WaitFor(n);
        if (n < 4)
            bench.ports.Advance(50ms);
    }
    ended.WaitFor(1);
    std::vector<long long> times;
    for (const RegisterReading& reading : readings.Items()) {
        EXPECT_EQ(reading.reply.status, ReplyStatus::Accepted);
        EXPECT_EQ(reading.reply.registers.size(), 73U);
        times.push_back(bench.Since(reading.time).count());
    }
    EXPECT_EQ(times, (std::vector<long long>{150, 250, 350, 450}));
    // Every reading discards stale input first and repeats the same request.
    const auto& log = bench.bus.RequestLog();
    ASSERT_EQ(log.size(), 4U);
    EXPECT_EQ(log.front(), log.back());
}

TEST(CyclicReading, TicksThatFallDueDuringAReadingCollapseIntoOne) {
    BusBench bench;
    bench.bus.AddDevice(1, {9600, ParityCode::Even, StopBitsCode::One});
    BusEngine engine(CreatePort());
    Inbox<RegisterReading> readings;
    // A reading takes 250 ms; the period is 100 ms: readings follow back to back, one for
    // each reading's end, not one for every tick that fell due.
    const ReadingRequest request{
        {1, kCom, 9600, ParityCode::Even, StopBitsCode::One}, 4, 73, 250ms};
    const auto firstTick = SteadyNow() + 100ms;
    engine.PostAt(firstTick, std::make_shared<CyclicReading>(
                                 request, 100ms, firstTick,
                                 CyclicReading::Callbacks{
                                     [&](const RegisterReading& r) { readings.Put(r); }, {}, {}},
                                 3));
    bench.ports.Advance(100ms);
    std::vector<long long> times;
    for (const RegisterReading& reading : readings.WaitFor(3))
        times.push_back(bench.Since(reading.time).count());
    EXPECT_EQ(times, (std::vector<long long>{350, 600, 850}));
    EXPECT_EQ(bench.bus.RequestLog().size(), 3U);
}

TEST(CyclicReading, ALateTickIsFollowedByOneOnThePeriodsGrid) {
    BusBench bench;
    bench.bus.AddDevice(1, {115200, ParityCode::Even, StopBitsCode::One});
    BusEngine engine(CreatePort());
    Inbox<RegisterReading> readings;
    const DeviceEntry device{1, kCom, 115200, ParityCode::Even, StopBitsCode::One};
    const auto firstTick = SteadyNow() + 100ms;
    engine.PostAt(firstTick, std::make_shared<CyclicReading>(
                                 ReadingRequest{device, 4, 73, 50ms}, 100ms, firstTick,
                                 CyclicReading::Callbacks{
                                     [&](const RegisterReading& r) { readings.Put(r); }, {}, {}},
                                 3));
    bench.ports.Advance(100ms);
    readings.WaitFor(1); // the first tick's reading, done at 150 ms
    // A reading posted between the ticks runs until 230 ms and makes the tick of 200 ms late;
    // the one after keeps to 300 ms, so the late tick does not shift the rest.
    engine.Post(std::make_shared<SingleReading>(
        ReadingRequest{device, 4, 73, 80ms},
        [&](const SingleReading::Result& r) { readings.Put(*r.reading); }));
    readings.WaitFor(3);
    bench.ports.Advance(20ms); // idle from 280 ms to the next tick
    std::vector<long long> times;
    for (const RegisterReading& reading : readings.WaitFor(4))
        times.push_back(bench.Since(reading.time).count());
    EXPECT_EQ(times, (std::vector<long long>{150, 230, 280, 350}));
    const auto& log = bench.bus.RequestLog();
    ASSERT_EQ(log.size(), 4U);
}

TEST(CyclicReading, APortFailureEndsItAndLetsThePortGo) {
    BusBench bench;
    bench.bus.AddDevice(1, {115200, ParityCode::Even, StopBitsCode::One});
    BusEngine engine(CreatePort());
    Inbox<RegisterReading> readings;
    Inbox<std::uint32_t> failures;
    const ReadingRequest request{
        {1, kCom, 115200, ParityCode::Even, StopBitsCode::One}, 4, 73, 50ms};
    const auto firstTick = SteadyNow() + 100ms;
    engine.PostAt(firstTick, std::make_shared<CyclicReading>(
                                 request, 100ms, firstTick,
                                 CyclicReading::Callbacks{
                                     [&](const RegisterReading& r) { readings.Put(r); },
                                     [&](const SerialError& e) { failures.Put(e.m_errorCode); },
                                     {}}));
    bench.ports.Advance(100ms);
    readings.WaitFor(1);
    bench.ports.FailOperations(kCom, EIO);
    bench.ports.Advance(50ms);
    EXPECT_EQ(failures.WaitFor(1), std::vector<std::uint32_t>{EIO});
    bench.ports.FailOperations(kCom, 0);
    bench.ports.Advance(1s);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(readings.Items().size(), 1U);
    // Let go: another port can open the COM now.
    EXPECT_NO_THROW(CreatePort()->Open(kCom, 115200, 0, 0));
}

ScanMatrix OneRow(int row, std::uint8_t options, int first = 1, int last = 248) {
    ScanMatrix matrix;
    matrix.portNumber = kCom;
    matrix.rows[static_cast<std::size_t>(row)] = {
        static_cast<std::uint8_t>(RowMask::BaudRate | options), first, last};
    return matrix;
}

struct ScanInboxes {
    Inbox<DeviceEntry> found;
    Inbox<std::pair<std::uint32_t, std::shared_ptr<PendingAnswer<bool>>>> failures;
    Inbox<int> finished;

    ExtendedScan::Callbacks Callbacks() {
        return {[this](const DeviceEntry& device) { found.Put(device); },
                {},
                [this](const SerialError& error, std::shared_ptr<PendingAnswer<bool>> answer) {
                    failures.Put({error.m_errorCode, std::move(answer)});
                },
                [this](int count) { finished.Put(count); }};
    }
};

TEST(ExtendedScan, APortFailureWaitsForTheTechnicianAndAStopEndsTheSeries) {
    BusBench bench;
    bench.bus.AddDevice(5, {9600, ParityCode::Even, StopBitsCode::One});
    BusEngine engine(CreatePort());
    ScanInboxes inbox;
    // Every write fails: each pass of (even, no, odd) x (1, 2) would report its failure.
    bench.ports.FailOperations(kCom, EIO);
    auto scan =
        std::make_shared<ExtendedScan>(OneRow(1, RowMask::Even | RowMask::NoParity | RowMask::Odd |
                                                     RowMask::OneStop | RowMask::TwoStop),
                                       std::vector<DeviceEntry>{}, inbox.Callbacks());
    engine.Post(scan);

    auto failures = inbox.failures.WaitFor(1);
    EXPECT_EQ(failures[0].first, EIO);
    // It waits: no second pass while the first failure is open.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(bench.bus.RequestLog().size(), 0U);
    EXPECT_EQ(inbox.failures.Items().size(), 1U);
    failures[0].second->Give(true);
    failures = inbox.failures.WaitFor(2);

    // A stop answers the open failure, and no further one is shown.
    scan->RequestStop();
    EXPECT_EQ(inbox.finished.WaitFor(1), std::vector<int>{0});
    EXPECT_EQ(inbox.failures.Items().size(), 2U);
}

TEST(ExtendedScan, AFailedReopenAfterAFailedRangeIsShownUnlessThePortVanished) {
    struct Case {
        int reopenError;
        std::size_t shown;
    };
    for (const Case c : {Case{ENOENT, 1}, Case{ENODEV, 1}, Case{EBUSY, 2}, Case{EACCES, 2}}) {
        SCOPED_TRACE(c.reopenError);
        BusBench bench;
        BusEngine engine(CreatePort());
        ScanInboxes inbox;
        bench.ports.FailOperations(kCom, EIO);
        engine.Post(std::make_shared<ExtendedScan>(
            OneRow(1, RowMask::Even | RowMask::OneStop | RowMask::TwoStop),
            std::vector<DeviceEntry>{}, inbox.Callbacks()));
        auto failures = inbox.failures.WaitFor(1);
        bench.ports.FailOpen(kCom, c.reopenError);
        failures[0].second->Give(true);
        if (c.shown == 2) {
            failures = inbox.failures.WaitFor(2);
            EXPECT_EQ(failures[1].first, static_cast<std::uint32_t>(c.reopenError));
            failures[1].second->Give(true);
        }
        inbox.finished.WaitFor(1);
        EXPECT_EQ(inbox.failures.Items().size(), c.shown);
    }
}

TEST(ExtendedScan, FindsADeviceOnceAndSkipsItInTheTwoStopPass) {
    BusBench bench;
    bench.bus.AddDevice(5, {9600, ParityCode::Even, StopBitsCode::One});
    BusEngine engine(CreatePort());
    ScanInboxes inbox;
    engine.Post(std::make_shared<ExtendedScan>(
        OneRow(1, RowMask::Even | RowMask::OneStop | RowMask::TwoStop, 1, 10),
        std::vector<DeviceEntry>{}, inbox.Callbacks()));
    EXPECT_EQ(inbox.finished.WaitFor(1), std::vector<int>{1});
    const auto found = inbox.found.Items();
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0].slaveAddress, 5);
    EXPECT_EQ(found[0].stopBits, StopBitsCode::One);
    // Ten probes with one stop bit, nine with two: address 5 is not probed again.
    EXPECT_EQ(bench.bus.RequestLog().size(), 19U);
}

// A port that keeps its connection across passes as a server on the network does, and whose
// server cannot run even parity: counts the connections it makes.
class OneConnectionPort final : public SerialPort {
public:
    explicit OneConnectionPort(std::unique_ptr<SerialPort> line) : m_line(std::move(line)) {}
    void Open(int number, std::uint32_t baud, int parity, int stopBits) override {
        ++connections;
        m_number = number;
        m_line->Open(number, baud, parity, stopBits);
        RefuseEven(parity);
    }
    bool ChangeLine(std::uint32_t baud, int parity, int stopBits) override {
        m_line->Close();
        m_line->Open(m_number, baud, parity, stopBits);
        RefuseEven(parity);
        return true;
    }
    void Close() noexcept override { m_line->Close(); }
    bool IsOpen() const noexcept override { return m_line->IsOpen(); }
    void Write(const ByteFrame& frame) override { m_line->Write(frame); }
    void PurgeInput() override { m_line->PurgeInput(); }
    std::uint32_t GetInputQueueLength() override { return m_line->GetInputQueueLength(); }
    std::uint8_t ReadByte() override { return m_line->ReadByte(); }

    std::atomic<int> connections{0};

private:
    static void RefuseEven(int parity) {
        if (parity != ParityCode::Even)
            return;
        PortFailure failure;
        failure.problem = PortProblem::SettingRefused;
        failure.setting = PortSetting::Parity;
        failure.requested = "even";
        failure.answered = "none";
        throw SerialError(EINVAL, failure);
    }
    std::unique_ptr<SerialPort> m_line;
    int m_number = 0;
};

TEST(ExtendedScan, KeepsOneConnectionAndSkipsThePassesOfARefusedSetting) {
    BusBench bench;
    bench.bus.AddDevice(5, {9600, ParityCode::Odd, StopBitsCode::Two});
    bench.bus.AddDevice(6, {19200, ParityCode::None, StopBitsCode::One});
    auto port = std::make_unique<OneConnectionPort>(CreatePort());
    OneConnectionPort& counted = *port;
    BusEngine engine(std::move(port));
    ScanInboxes inbox;
    ScanMatrix matrix =
        OneRow(1, RowMask::Even | RowMask::Odd | RowMask::OneStop | RowMask::TwoStop, 1, 10);
    matrix.rows[2] = {static_cast<std::uint8_t>(RowMask::BaudRate | RowMask::Even |
                                                RowMask::NoParity | RowMask::OneStop),
                      1, 10};
    engine.Post(
        std::make_shared<ExtendedScan>(matrix, std::vector<DeviceEntry>{}, inbox.Callbacks()));
    // The refusal is told once and answered; the scan goes on without the even passes.
    auto failures = inbox.failures.WaitFor(1);
    EXPECT_EQ(failures[0].first, static_cast<std::uint32_t>(EINVAL));
    failures[0].second->Give(true);
    EXPECT_EQ(inbox.finished.WaitFor(1), std::vector<int>{2});
    EXPECT_EQ(inbox.failures.Items().size(), 1U);
    const auto found = inbox.found.Items();
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].slaveAddress, 5);
    EXPECT_EQ(found[1].slaveAddress, 6);
    EXPECT_EQ(counted.connections, 1);
    // Odd with one and two stop bits at 9600, none at 19200: ten probes each.
    EXPECT_EQ(bench.bus.RequestLog().size(), 30U);
}

// Every operation a window waits for, made to count its ends: each says that it ended, by its
// result or by Dropped, exactly once.
struct OperationKind {
    const char* name;
    std::function<std::shared_ptr<Operation>(std::function<void()> ended)> make;
};

std::vector<OperationKind> OperationKinds() {
    const DeviceEntry device{1, kCom, 9600, ParityCode::Even, StopBitsCode::One};
    const ReadingRequest reading{device, 4, 73, 100ms};
    const auto ends = [](std::function<void()> ended) {
        return [ended = std::move(ended)](const auto&) { ended(); };
    };
    return {
        {"probe scan",
         [=](auto ended) {
             return std::make_shared<ProbeScan>(
                 ScanParameters{kCom, 9600, ParityCode::Even, StopBitsCode::One, 1, 3},
                 ProbeScan::Callbacks{{}, {}, {}, ends(ended)});
         }},
        {"extended scan",
         [=](auto ended) {
             return std::make_shared<ExtendedScan>(
                 OneRow(1, RowMask::Even | RowMask::OneStop, 1, 3), std::vector<DeviceEntry>{},
                 ExtendedScan::Callbacks{{}, {}, {}, ends(ended)});
         }},
        {"opening",
         [=](auto ended) {
             return std::make_shared<Opening>(device, Opening::Callbacks{{}, ends(ended)});
         }},
        {"single reading",
         [=](auto ended) { return std::make_shared<SingleReading>(reading, ends(ended)); }},
        {"cyclic reading",
         [=](auto ended) {
             return std::make_shared<CyclicReading>(
                 reading, 1000ms, SteadyNow(), CyclicReading::Callbacks{{}, ends(ended), ended}, 1);
         }},
        {"apply settings",
         [=](auto ended) {
             return std::make_shared<ApplySettings>(device, 1, ByteFrame(10, 0), 100ms,
                                                    ends(ended));
         }},
        {"restart",
         [=](auto ended) { return std::make_shared<RestartDevice>(device, ends(ended)); }},
        {"update command",
         [=](auto ended) { return std::make_shared<UpdateCommand>(device, ends(ended)); }},
        {"open port", [=](auto ended) { return std::make_shared<OpenPort>(device, ends(ended)); }},
        {"release port for the tool",
         [=](auto ended) { return std::make_shared<ReleasePortForTool>(ended, ended); }},
        {"await the update log",
         [=](auto ended) {
             return std::make_shared<AwaitUpdateLog>("/nonexistent/update.log", ends(ended));
         }},
    };
}

// Counts the ends told from the engine's thread.
class EndCounter {
public:
    std::function<void()> Ended() {
        return [this] { // notified under the lock, as the inbox is
            const std::lock_guard lock(m_mutex);
            ++m_ends;
            m_told.notify_all();
        };
    }
    // The ends told within 10 s of real time, at least one.
    int WaitForEnd() {
        std::unique_lock lock(m_mutex);
        m_told.wait_for(lock, 10s, [&] { return m_ends > 0; });
        return m_ends;
    }
    int Ends() {
        const std::lock_guard lock(m_mutex);
        return m_ends;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_told;
    int m_ends = 0;
};

// Holds the engine until the test lets it go.
class Holder final : public Operation {
public:
    std::promise<void> started;
    std::promise<void> release;

protected:
    void Run(BusContext&) override {
        started.set_value();
        release.get_future().wait();
    }
    void Dropped() noexcept override {}
};

TEST(EveryOperation, TellsItsEndWhenWithdrawnBeforeItRan) {
    for (const OperationKind& kind : OperationKinds()) {
        SCOPED_TRACE(kind.name);
        BusBench bench;
        BusEngine engine(CreatePort());
        auto holder = std::make_shared<Holder>();
        auto holding = holder->started.get_future();
        engine.Post(holder);
        holding.wait();

        EndCounter counter;
        const int owner = 0;
        auto operation = kind.make(counter.Ended());
        operation->SetOwner(&owner);
        engine.Post(operation);
        engine.Withdraw(&owner);
        holder->release.set_value();
        EXPECT_EQ(counter.WaitForEnd(), 1);
        EXPECT_TRUE(bench.bus.RequestLog().empty());
    }
}

// A port (and a wait) that fails with something other than a SerialError, as a bug or a full
// memory would.
class BrokenPort final : public SerialPort {
public:
    void Open(int, std::uint32_t, int, int) override { throw std::logic_error("broken"); }
    void Write(const ByteFrame&) override { throw std::logic_error("broken"); }
    std::uint32_t GetInputQueueLength() override { throw std::logic_error("broken"); }
};

TEST(EveryOperation, TellsItsEndWhenSomethingElseThanAPortFailureBreaksItOff) {
    const WaitFunction previous =
        SetWaitFunction([](std::chrono::milliseconds) { throw std::runtime_error("broken"); });
    for (const OperationKind& kind : OperationKinds()) {
        SCOPED_TRACE(kind.name);
        BusEngine engine(std::make_unique<BrokenPort>());
        EndCounter counter;
        engine.Post(kind.make(counter.Ended()));
        EXPECT_EQ(counter.WaitForEnd(), 1);
        // The engine goes on with the next operation, and the end is not told twice.
        auto holder = std::make_shared<Holder>();
        auto holding = holder->started.get_future();
        engine.Post(holder);
        holding.wait();
        holder->release.set_value();
        EXPECT_EQ(counter.Ends(), 1);
    }
    SetWaitFunction(previous);
}

} // namespace
} // namespace koravin
