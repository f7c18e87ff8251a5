/*
 * Replaces the serial port layer with simulated ports that run on virtual time. The constructor
 * installs this object as the port provider, along with wait, wall-clock and steady-clock
 * functions that read or advance a shared nanosecond counter; the destructor restores the previous
 * ones. Each COM number maps to a Com record holding its Bus, the received line, the settings and
 * any injected failures. Ports from CreatePort share that State through a shared_ptr and perform
 * every operation under its mutex. A Write sends the frame on the bus at the current virtual time,
 * and reads take the queued replies as virtual time reaches them.
 */
#include "simulated_ports.h"

#include "link/system_error_code.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

namespace koravin::sim {

namespace {

// The rates termios knows: a real port refuses any other.
constexpr std::uint32_t kTermiosBaudRates[] = {
    50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
    2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
    576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

// A linear search over the 30 rates, exact matches only.
bool TermiosKnows(std::uint32_t baudRate) {
    return std::find(std::begin(kTermiosBaudRates), std::end(kTermiosBaudRates), baudRate) !=
           std::end(kTermiosBaudRates);
}

// What a real port puts on the line for the codes Open takes: an unknown parity or stop code
// keeps the line's setting, and one and a half stop bits, which termios lacks, are two.
LineSettings LineOf(std::uint32_t baudRate, int parity, int stopBits, const LineSettings& current) {
    // Example: 19200 baud with a parity code outside Even to Space and 1.5 stop bits gives 19200,
    // the current parity and two stop bits.
    LineSettings line{baudRate, current.parity, current.stopBits};
    if (parity >= ParityCode::Even && parity <= ParityCode::Space)
        line.parity = parity;
    if (stopBits == StopBitsCode::One)
        line.stopBits = StopBitsCode::One;
    else if (stopBits == StopBitsCode::OneAndHalf || stopBits == StopBitsCode::Two)
        line.stopBits = StopBitsCode::Two;
    return line;
}

class SimulatedPort;

} // namespace

struct SimulatedPorts::State {
    struct Com {
        std::unique_ptr<Bus> bus;
        // When nonzero, Open throws this value before any other check on the COM.
        int failOpen = 0;
        // When nonzero, every operation after Open throws this value.
        int failOperations = 0;
        // Failures armed to begin after a count of Writes; SimulatedPort::Write consumes them.
        struct PendingFailure {
            int requestsLeft = -1; // none pending below 0
            int operationsErrno = 0;
            int openErrno = 0;
        } pending;
        const SerialPort* holder = nullptr; // the port that has it open
        ReceiveLine line;                   // what the holder's receiver gets
        // The line's settings outlast the port that set them, as a terminal's do; a fresh one
        // runs at 9600 baud without parity.
        LineSettings settings{9600, ParityCode::None, StopBitsCode::One};
    };

    // Read without the mutex, since now is atomic.
    SimTime Time() const { return SimTime(now.load()); }

    std::atomic<std::int64_t> now{0}; // nanoseconds of virtual time
    std::mutex mutex;                 // guards coms and every port operation
    std::map<int, Com> coms;
};

namespace {

class SimulatedPort final : public SerialPort {
public:
    explicit SimulatedPort(std::shared_ptr<SimulatedPorts::State> state)
        : state_(std::move(state)) {}
    // Closing releases the COM so another port can open it.
    ~SimulatedPort() override { Close(); }

    void Open(int portNumber, std::uint32_t baudRate, int parity, int stopBits) override {
        Close(); // as the real port: opening again first lets go of what it held
        std::lock_guard lock(state_->mutex);
        const auto it = state_->coms.find(portNumber);
        if (it == state_->coms.end())
            throw SerialError(SystemCode::NotFound);
        SimulatedPorts::State::Com& com = it->second;
        // failOpen is checked even when the COM has no bus yet.
        if (com.failOpen)
            throw SerialError(static_cast<std::uint32_t>(com.failOpen));
        if (!com.bus)
            throw SerialError(SystemCode::NotFound);
        if (com.holder)
            throw SerialError(SystemCode::Busy);
        // The COM is claimed and its received bytes dropped before the rate check. After an
        // InvalidArgument throw, this port still holds the COM until Close.
        com.holder = this;
        com.line.Clear();
        com_ = &com;
        // A rate termios lacks is refused before anything is set: the line keeps what it had.
        if (!TermiosKnows(baudRate))
            throw SerialError(SystemCode::InvalidArgument);
        com.settings = LineOf(baudRate, parity, stopBits, com.settings);
    }

    void Close() noexcept override {
        std::lock_guard lock(state_->mutex);
        if (!com_)
            return;
        com_->holder = nullptr;
        com_->line.Clear();
        com_ = nullptr;
    }

    bool IsOpen() const noexcept override {
        std::lock_guard lock(state_->mutex);
        return com_ != nullptr;
    }

    void Write(const ByteFrame& frame) override {
        std::lock_guard lock(state_->mutex);
        // Example: requestsLeft 2 lets two Writes pass, counting 2 to 1 and 1 to 0. The third
        // finds 0, arms both failures and drops the count to -1. That Write fails itself when
        // operationsErrno is nonzero, and the arming never repeats.
        if (com_ && com_->pending.requestsLeft >= 0 && com_->pending.requestsLeft-- == 0) {
            com_->failOperations = com_->pending.operationsErrno;
            com_->failOpen = com_->pending.openErrno;
        }
        CheckUsable();
        // Replies are computed at once from the port's settings and the current virtual time. The
        // reads below take them only as virtual time reaches their arrival.
        for (const Transmission& reply : com_->bus->Transmit(frame, com_->settings, state_->Time()))
            com_->line.Add(reply);
    }

    void PurgeInput() override {
        std::lock_guard lock(state_->mutex);
        CheckUsable();
        com_->line.DiscardArrived(state_->Time());
    }

    std::uint32_t GetInputQueueLength() override {
        std::lock_guard lock(state_->mutex);
        CheckUsable();
        // Counts only the bytes that have arrived by the current virtual time.
        return static_cast<std::uint32_t>(com_->line.Arrived(state_->Time()));
    }

    std::uint8_t ReadByte() override {
        std::lock_guard lock(state_->mutex);
        CheckUsable();
        if (const auto byte = com_->line.Take(state_->Time()))
            return *byte;
        throw SerialError(EIO); // nothing there although asked for: as the real port says
    }

private:
    // A closed port throws BadHandle; an injected failure throws its errno.
    void CheckUsable() const {
        if (!com_)
            throw SerialError(SystemCode::BadHandle);
        if (com_->failOperations)
            throw SerialError(static_cast<std::uint32_t>(com_->failOperations));
    }

    std::shared_ptr<SimulatedPorts::State> state_;
    SimulatedPorts::State::Com* com_ = nullptr; // the COM this port has open
};

} // namespace

SimulatedPorts::SimulatedPorts() : state_(std::make_shared<State>()) {
    previousProvider_ = SetPortProvider(this);
    // Waits take no real time: they add the duration to the virtual clock and notify waiters that
    // it moved.
    previousWait_ = SetWaitFunction([state = state_](std::chrono::milliseconds duration) {
        state->now += std::chrono::duration_cast<SimTime>(duration).count();
        NotifyClockMoved();
    });
    // Wall-clock time is kVirtualClockStart plus the elapsed virtual time.
    previousClock_ = SetClockFunction([state = state_] {
        return kVirtualClockStart +
               std::chrono::duration_cast<std::chrono::system_clock::duration>(state->Time());
    });
    previousSteadyClock_ = SetSteadyClockFunction([state = state_] {
        return std::chrono::steady_clock::time_point{} +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(state->Time());
    });
}

// Restores in the reverse order of the constructor's installs.
SimulatedPorts::~SimulatedPorts() {
    SetSteadyClockFunction(std::move(previousSteadyClock_));
    SetClockFunction(std::move(previousClock_));
    SetWaitFunction(std::move(previousWait_));
    SetPortProvider(previousProvider_);
}

Bus& SimulatedPorts::AddBus(int comNumber) {
    std::lock_guard lock(state_->mutex);
    auto& bus = state_->coms[comNumber].bus;
    // The bus reads the clock through a raw pointer to State. The bus lives in State's map, so
    // State outlives it. An existing bus is kept and returned.
    if (!bus)
        bus = std::make_unique<Bus>([state = state_.get()] { return state->Time(); });
    return *bus;
}

Bus* SimulatedPorts::BusOf(int comNumber) {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->coms.find(comNumber);
    // Null both for an unknown COM and for one created only by a Fail call, which has no bus.
    return it == state_->coms.end() ? nullptr : it->second.bus.get();
}

void SimulatedPorts::FailOpen(int comNumber, int errnoValue) {
    std::lock_guard lock(state_->mutex);
    // Creates the COM entry if needed; a value of 0 clears the failure.
    state_->coms[comNumber].failOpen = errnoValue;
}

void SimulatedPorts::FailOperations(int comNumber, int errnoValue) {
    std::lock_guard lock(state_->mutex);
    state_->coms[comNumber].failOperations = errnoValue;
}

void SimulatedPorts::FailAfterRequests(int comNumber, int requests, int operationsErrno,
                                       int openErrno) {
    std::lock_guard lock(state_->mutex);
    // Replaces any earlier pending failure; a negative request count disarms it.
    state_->coms[comNumber].pending = {requests, operationsErrno, openErrno};
}

std::chrono::microseconds SimulatedPorts::Elapsed() const {
    // Truncated to whole microseconds.
    return std::chrono::duration_cast<std::chrono::microseconds>(state_->Time());
}

void SimulatedPorts::Advance(std::chrono::nanoseconds duration) {
    // An atomic add without the mutex, after which waiters are told the clock moved.
    state_->now += duration.count();
    NotifyClockMoved();
}

std::unique_ptr<SerialPort> SimulatedPorts::CreatePort() {
    return std::make_unique<SimulatedPort>(state_);
}

std::vector<PortInfo> SimulatedPorts::ListOpenablePorts() {
    std::lock_guard lock(state_->mutex);
    std::vector<PortInfo> ports;
    for (const auto& [number, com] : state_->coms) {
        // Lists only COMs with a bus and no holder, named sim:COM followed by the number.
        if (com.bus && !com.holder)
            ports.push_back(PortInfo{number, "sim:COM" + std::to_string(number)});
    }
    return ports;
}

} // namespace koravin::sim
