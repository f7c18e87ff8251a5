#pragma once

#include "operation.h"
#include "reply_evaluation.h"

#include "link/device_entry.h"
#include "link/serial_port.h"

#include <chrono>
#include <functional>
#include <optional>

namespace koravin {

// What a reading asks the device for, and how long its reply takes.
struct ReadingRequest {
    DeviceEntry device;
    int start = 4;  // first register
    int count = 73; // registers
    std::chrono::milliseconds responseDelay{0};
};

// One reading as it came back: the evaluated reply and the time it was evaluated.
struct RegisterReading {
    ReplyEvaluation reply;
    std::chrono::system_clock::time_point time;
};

// One reading of a register range: the input discarded, the request written, the reply read
// after the response delay. The port is opened first if it is closed, and let go after a failure.
class SingleReading final : public Operation {
public:
    struct Result {
        std::optional<RegisterReading> reading; // none when the port failed or it was dropped
        std::optional<SerialError> failure;
    };

    SingleReading(const ReadingRequest& request, std::function<void(const Result&)> finished);

protected:
    void Run(BusContext& bus) override;
    void Dropped() noexcept override;

private:
    ReadingRequest m_request;
    std::function<void(const Result&)> m_finished;
};

// The cyclic reading: the same request at every tick of a period, the first one period after it
// is posted (PostAt its first tick). Its timer keeps to the period from the start: ticks that
// fall due during a reading collapse into one right after it, and the ticks after keep to the
// period, so the readings do not drift. Operations posted meanwhile run between ticks. A failing
// port ends it (after being let go); a stop request ends it after the reading at hand.
class CyclicReading final : public Operation {
public:
    struct Callbacks {
        std::function<void(const RegisterReading&)> reading;
        std::function<void(const SerialError&)> failed; // the reading has ended
        std::function<void()> ended;                    // stopped, or its samples taken
    };

    // samples: the number of readings to take, none for as many as come until it is stopped.
    CyclicReading(const ReadingRequest& request, std::chrono::milliseconds period,
                  std::chrono::steady_clock::time_point firstTick, Callbacks callbacks,
                  std::optional<long long> samples = std::nullopt);

    std::chrono::steady_clock::time_point FirstTick() const { return m_origin + m_period; }

protected:
    void Run(BusContext& bus) override;
    void Dropped() noexcept override;

private:
    ReadingRequest m_request;
    ByteFrame m_frame; // built once: every tick repeats the same request
    std::chrono::milliseconds m_period;
    std::chrono::steady_clock::time_point m_origin; // one period before the first tick
    long long m_tick = 1;                           // the tick due now, counted from the origin
    Callbacks m_callbacks;
    std::optional<long long> m_samplesLeft;
};

// One reading on the open port (opened first if closed): the transaction and its evaluation.
// Raises SerialError.
RegisterReading ReadRegisters(BusContext& bus, const ReadingRequest& request,
                              const ByteFrame& frame);

} // namespace koravin
