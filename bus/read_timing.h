#pragma once

#include <chrono>
#include <cstdint>

namespace koravin {

// The fixed wait of the opening's transactions, the restart and the update command.
constexpr std::chrono::milliseconds kCommandAnswerWait{200};

// The waits of a device's readings and writes, chosen by its baud rate: the time between a
// request and its reply, and the shortest period of a cyclic reading.
struct ReadTiming {
    std::chrono::milliseconds responseDelay{0};
    std::chrono::milliseconds minCycleTime{0};
};

// The timing for a baud rate; a rate the table lacks leaves the timing as it was.
constexpr ReadTiming TimingForBaudRate(std::uint32_t baudRate, ReadTiming current) {
    using std::chrono::milliseconds;
    switch (baudRate) {
    case 4800:
        return {milliseconds(400), milliseconds(500)};
    case 9600:
        return {milliseconds(250), milliseconds(333)};
    case 19200:
        return {milliseconds(150), milliseconds(250)};
    case 57600:
        return {milliseconds(100), milliseconds(200)};
    case 115200:
        return {milliseconds(50), milliseconds(100)};
    default:
        return current;
    }
}

// The longest period of a cyclic reading a technician can mean: a day. Far beyond it a timer
// would never fire.
constexpr std::chrono::milliseconds kLongestCyclePeriod{24LL * 60 * 60 * 1000};

// The period a cyclic reading runs with: raised to the shortest period of the baud rate's
// timing, and held to a day.
constexpr std::chrono::milliseconds BoundedCyclePeriod(std::chrono::milliseconds period,
                                                       ReadTiming timing) {
    const auto shortest =
        timing.minCycleTime < kLongestCyclePeriod ? timing.minCycleTime : kLongestCyclePeriod;
    return period < shortest              ? shortest
           : period > kLongestCyclePeriod ? kLongestCyclePeriod
                                          : period;
}

} // namespace koravin
