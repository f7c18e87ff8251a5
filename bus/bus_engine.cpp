#include "bus_engine.h"

#include "link/wait.h"

#include <algorithm>

namespace koravin {

namespace {
// How long an idle engine without scheduled work sleeps before it looks again; anything posted
// wakes it at once.
constexpr std::chrono::hours kIdleStretch{24};
} // namespace

BusContext::BusContext(BusEngine& engine, Operation& operation)
    : m_engine(engine), m_port(*engine.m_port), m_operation(operation) {}

void BusContext::Reopen(const DeviceEntry& device) {
    // A port that can change its line in place keeps its connection: a server on the network
    // that serves one client could be taken by another between two connections. One that went
    // away meanwhile is connected again.
    if (m_port.IsOpen() && device.portNumber == m_engine.m_line.portNumber) {
        try {
            if (m_port.ChangeLine(static_cast<std::uint32_t>(device.baudRate), device.parity,
                                  device.stopBits)) {
                m_engine.m_line = device;
                return;
            }
        } catch (const SerialError& failure) {
            if (!failure.PortVanished())
                throw;
        }
    }
    m_port.Close();
    m_engine.m_line = device;
    m_port.Open(device.portNumber, static_cast<std::uint32_t>(device.baudRate), device.parity,
                device.stopBits);
}

void BusContext::EnsureOpen(const DeviceEntry& device) {
    if (!m_port.IsOpen())
        Reopen(device);
}

Exchange BusContext::Transact(const ByteFrame& request, bool purgeFirst,
                              std::chrono::milliseconds wait) {
    Exchange exchange;
    auto written = SteadyNow();
    auto wallTime = Now();
    bool sent = false;
    const auto tell = [&](int portError) {
        if (!m_engine.m_hasObserver)
            return;
        const DeviceEntry& line = m_engine.m_line;
        m_engine.Record({line.portNumber, static_cast<std::uint32_t>(line.baudRate), line.parity,
                         line.stopBits, request, exchange.response, written, SteadyNow(), wallTime,
                         wait, purgeFirst, exchange.status, portError, sent});
    };
    try {
        if (purgeFirst) {
            if (m_engine.m_hasObserver)
                TellDiscardedInput();
            m_port.PurgeInput();
        }
        written = SteadyNow();
        wallTime = Now();
        m_port.Write(request);
        sent = true;
        // The wait runs from the moment the request is handed to the port: however long the
        // write takes (a simulator that answers at once may take the processor meanwhile), the
        // request goes out at its end at the earliest, and the reply has the whole wait after it.
        // A port on the network adds its round trip; a long wait ends early at a stop (what has
        // arrived by then is read all the same).
        m_port.WaitWatching(written, wait + m_port.ExtraWait(), [this] { return StopRequested(); });
        exchange.status = ModbusMaster::ReadResponse(m_port, request, exchange.response);
    } catch (const SerialError& failure) {
        // The watcher sees the transaction the port broke off, with what had arrived by then.
        tell(static_cast<int>(failure.m_errorCode));
        throw;
    }
    tell(0);
    return exchange;
}

void BusContext::TellDiscardedInput() {
    const std::uint32_t waiting = m_port.GetInputQueueLength();
    if (waiting == 0)
        return;
    // Read rather than purged, so that the watcher sees them; the purge after takes what
    // comes meanwhile.
    ByteFrame bytes;
    bytes.reserve(waiting);
    for (std::uint32_t k = 0; k < waiting; ++k)
        bytes.push_back(m_port.ReadByte());
    const DeviceEntry& line = m_engine.m_line;
    const auto at = SteadyNow();
    m_engine.Record({line.portNumber,
                     static_cast<std::uint32_t>(line.baudRate),
                     line.parity,
                     line.stopBits,
                     {},
                     bytes,
                     at,
                     at,
                     Now(),
                     std::chrono::milliseconds(0),
                     true,
                     ResponseStatus::NothingReceived,
                     0,
                     false});
}

BusEngine::BusEngine(std::unique_ptr<SerialPort> port)
    : m_port(std::move(port)), m_thread([this](std::stop_token stop) { Loop(stop); }) {}

BusEngine::~BusEngine() {
    {
        const std::lock_guard lock(m_mutex);
        if (m_running)
            m_running->RequestStop();
        m_thread.request_stop();
        m_wake.notify_all();
    }
    m_thread.join();
    for (const auto& operation : m_queue)
        operation->Dropped();
    for (const Scheduled& scheduled : m_scheduled)
        scheduled.operation->Dropped();
    m_port->Close();
}

void BusEngine::Post(std::shared_ptr<Operation> operation) {
    const std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(operation));
    ++m_changes;
    m_wake.notify_all();
}

void BusEngine::PostAt(std::chrono::steady_clock::time_point when,
                       std::shared_ptr<Operation> operation) {
    const std::lock_guard lock(m_mutex);
    m_scheduled.push_back({when, std::move(operation)});
    ++m_changes;
    m_wake.notify_all();
}

void BusEngine::Withdraw(const void* owner) {
    std::vector<std::shared_ptr<Operation>> dropped;
    {
        const std::lock_guard lock(m_mutex);
        const auto owned = [owner](const std::shared_ptr<Operation>& operation) {
            return operation->Owner() == owner;
        };
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            if (owned(*it)) {
                dropped.push_back(std::move(*it));
                it = m_queue.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = m_scheduled.begin(); it != m_scheduled.end();) {
            if (owned(it->operation)) {
                dropped.push_back(std::move(it->operation));
                it = m_scheduled.erase(it);
            } else {
                ++it;
            }
        }
        if (m_running && owned(m_running))
            m_running->RequestStop();
        ++m_changes;
        m_wake.notify_all();
    }
    for (const auto& operation : dropped) {
        operation->RequestStop();
        operation->Dropped();
    }
}

void BusEngine::SetTransactionObserver(TransactionObserver observer) {
    const std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
    m_hasObserver = static_cast<bool>(m_observer);
}

void BusEngine::Record(const TransactionRecord& record) {
    TransactionObserver observer;
    {
        const std::lock_guard lock(m_mutex);
        observer = m_observer;
    }
    if (observer)
        observer(record);
}

void BusEngine::Loop(std::stop_token stop) {
    // The fixed waits, and the idle waits up to a scheduled tick, end when they are due.
    WakeOnTime();
    std::unique_lock lock(m_mutex);
    while (const std::shared_ptr<Operation> operation = Next(lock, stop)) {
        lock.unlock();
        // Asked to stop before it began (a cyclic reading stopped between its ticks): it ends
        // without running.
        if (operation->StopRequested()) {
            operation->Dropped();
            lock.lock();
            m_running.reset();
            continue;
        }
        BusContext context(*this, *operation);
        bool failed = false;
        try {
            operation->Run(context);
        } catch (...) {
            // An operation handles the failures its sequence knows; whatever else escapes ends it
            // without its result, and the engine goes on with the next.
            failed = true;
        }
        lock.lock();
        m_running.reset();
        const bool again = !failed && context.m_runAgainAt;
        if (again && !operation->StopRequested() && !stop.stop_requested()) {
            m_scheduled.push_back({*context.m_runAgainAt, operation});
            continue;
        }
        if (failed || again) {
            lock.unlock();
            operation->Dropped();
            lock.lock();
        }
    }
}

std::shared_ptr<Operation> BusEngine::Next(std::unique_lock<std::mutex>& lock,
                                           const std::stop_token& stop) {
    for (;;) {
        if (stop.stop_requested())
            return nullptr;
        if (!m_queue.empty()) {
            m_running = std::move(m_queue.front());
            m_queue.pop_front();
            return m_running;
        }
        // Scheduled work runs when it is due and nothing posted waits before it.
        const auto earliest = std::ranges::min_element(m_scheduled, {}, &Scheduled::when);
        const auto now = SteadyNow();
        if (earliest != m_scheduled.end() && now >= earliest->when) {
            m_running = std::move(earliest->operation);
            m_scheduled.erase(earliest);
            return m_running;
        }
        const auto deadline = earliest != m_scheduled.end() ? earliest->when : now + kIdleStretch;
        const std::uint64_t changes = m_changes;
        IdleUntil(lock, m_wake, deadline,
                  [&] { return stop.stop_requested() || m_changes != changes; });
    }
}

} // namespace koravin
