/*
 * Reads a device's register range, once or on a fixed period. ReadRegisters opens the port if
 * needed, makes one transaction and evaluates the reply against the request's start register,
 * stamping it with the current time. SingleReading wraps one such call. CyclicReading builds its
 * frame once and, after each reading, asks the engine to run it again at the next tick of its
 * grid. Both close the port on SerialError so that the next reading reopens it.
 */
#include "reading.h"

#include "bus_engine.h"

#include "link/wait.h"

#include <algorithm>

namespace koravin {

namespace {
ByteFrame ReadRequestFrame(const ReadingRequest& request) {
    ByteFrame frame;
    ModbusMaster::BuildRequest(frame, request.device.slaveAddress,
                               FunctionCode::ReadHoldingRegisters, request.start, request.count, 0);
    return frame;
}
} // namespace

RegisterReading ReadRegisters(BusContext& bus, const ReadingRequest& request,
                              const ByteFrame& frame) {
    // Opening can raise SerialError, which each caller handles like a failed transaction.
    bus.EnsureOpen(request.device);
    // True asks for the input to be discarded before the request is written, as the header
    // describes for a reading.
    const Exchange exchange = bus.Transact(frame, true, request.responseDelay);
    return {EvaluateReply(exchange.status, exchange.response, request.start), Now()};
}

SingleReading::SingleReading(const ReadingRequest& request,
                             std::function<void(const Result&)> finished)
    : m_request(request), m_finished(std::move(finished)) {}

void SingleReading::Run(BusContext& bus) {
    Result result;
    try {
        // On failure, reading stays empty and only failure is set.
        result.reading = ReadRegisters(bus, m_request, ReadRequestFrame(m_request));
    } catch (const SerialError& failure) {
        bus.Port().Close(); // the next reading opens it again
        result.failure = failure;
    }
    if (m_finished)
        m_finished(result);
}

void SingleReading::Dropped() noexcept {
    if (m_finished)
        m_finished({});
}

CyclicReading::CyclicReading(const ReadingRequest& request, std::chrono::milliseconds period,
                             std::chrono::steady_clock::time_point firstTick, Callbacks callbacks,
                             std::optional<long long> samples)
    : m_request(request), m_frame(ReadRequestFrame(request)),
      m_period(std::max(period, std::chrono::milliseconds(1))), m_origin(firstTick - m_period),
      m_callbacks(std::move(callbacks)), m_samplesLeft(samples) {}

void CyclicReading::Run(BusContext& bus) {
    try {
        const RegisterReading reading = ReadRegisters(bus, m_request, m_frame);
        if (m_callbacks.reading)
            m_callbacks.reading(reading);
    } catch (const SerialError& failure) {
        bus.Port().Close(); // the next reading opens it again
        if (m_callbacks.failed)
            m_callbacks.failed(failure);
        // A failure reports through failed alone; ended is not called, and the reading is not
        // rescheduled.
        return;
    }
    // With samples 3, the third reading brings the count to 0 and ends it; a count of 0 or less
    // ends after the first reading.
    if (m_samplesLeft && --*m_samplesLeft <= 0) {
        if (m_callbacks.ended)
            m_callbacks.ended();
        return;
    }
    // The next tick on the period's grid; those that fell due during this reading are one, now.
    const auto late = SteadyNow() - m_origin;
    // Example with a 100 ms period: the tick 1 reading ends at origin + 350 ms, late / period is
    // 3, and max(2, 3) gives 3, due at once. Ticks 2 and 3 thus collapse into one. A reading
    // ending at origin + 360 ms then gives max(4, 3) = 4.
    m_tick = std::max(m_tick + 1, static_cast<long long>(late / m_period));
    bus.RunAgainAt(m_origin + m_tick * m_period);
}

void CyclicReading::Dropped() noexcept {
    // Being dropped and being stopped both reach the caller through ended, the same callback as
    // taking the last sample.
    if (m_callbacks.ended)
        m_callbacks.ended();
}

} // namespace koravin
